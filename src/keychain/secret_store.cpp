// The system credential store: Secret Service over the session bus.
//
// Items carry the attributes "service" and "account" (any schema name
// matches, so entries made by other tools with the same attributes are
// found), the label "<service>:<account>", and live in the default
// collection. Locked items or a locked collection are never unlocked (that
// would prompt): they count as the store failing. A watchdog cancels every
// call after a few seconds, and GLib's own warnings go to the command log.
#include <libsecret/secret.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "keychain/keychain.h"

namespace keychain {
namespace {

constexpr std::chrono::seconds kCallLimit{5};

const SecretSchema kSchema = {
    "mivo-cli.credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

GLogWriterOutput LogWriter(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  std::string message, domain;
  for (gsize i = 0; i < n; ++i) {
    std::string_view key(fields[i].key);
    if (fields[i].length >= 0) continue;  // binary field
    const char* v = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE" && v) message = v;
    if (key == "GLIB_DOMAIN" && v) domain = v;
  }
  if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) return G_LOG_WRITER_HANDLED;
  core::log::Warn("credential store library message",
                  {{"event", "keychain_glib"}, {"domain", domain}, {"detail", message}});
  return G_LOG_WRITER_HANDLED;
}

void InstallLogWriter() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(LogWriter, nullptr, nullptr); });
}

// Cancels the call's GCancellable when it runs past the limit.
class Watchdog {
 public:
  Watchdog() : cancel_(g_cancellable_new()) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mu_);
      if (!cv_.wait_for(lock, kCallLimit, [this] { return done_; })) {
        g_cancellable_cancel(cancel_);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    g_object_unref(cancel_);
  }
  GCancellable* get() const { return cancel_; }
  bool fired() const { return g_cancellable_is_cancelled(cancel_); }

 private:
  GCancellable* cancel_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// The session bus can only be reached through its address variable, the
// per-user socket under XDG_RUNTIME_DIR, or X11 autolaunch. Without any of
// them, fail at once instead of starting the library's machinery.
bool SessionBusConceivable() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (set("DBUS_SESSION_BUS_ADDRESS") || set("DISPLAY")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st;
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0;
}

core::Error NoSessionBus() {
  return core::Error::Plain("credential store unavailable: no session bus");
}

// Text of a GError (and frees it).
core::Error TakeError(GError* err, const Watchdog& wd, const char* what) {
  std::string text = std::string("credential store ") + what + ": ";
  if (wd.fired()) {
    text += "no answer within " + std::to_string(kCallLimit.count()) + "s";
  } else if (err && err->message) {
    text += err->message;
  } else {
    text += "failed";
  }
  if (err) g_error_free(err);
  return core::Error::Plain(text);
}

bool IsOwnItem(SecretItem* item) {
  gchar* name = secret_item_get_schema_name(item);
  const bool own = name && std::string_view(name) == kSchema.name;
  g_free(name);
  return own;
}

GHashTable* Attributes(const std::string& service, const std::string& account) {
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return attrs;
}

class SecretServiceStore : public KeyStore {
 public:
  core::Result<std::string> Get(const std::string& service, const std::string& account) override {
    if (!SessionBusConceivable()) return NoSessionBus();
    InstallLogWriter();
    Watchdog wd;
    GError* err = nullptr;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, wd.get(), &err);
    if (!svc) return TakeError(err, wd, "unavailable");
    GHashTable* attrs = Attributes(service, account);
    GList* items = secret_service_search_sync(
        svc, &kSchema, attrs,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), wd.get(),
        &err);
    g_hash_table_unref(attrs);
    g_object_unref(svc);
    if (err) return TakeError(err, wd, "search failed");
    // Our own item first; an item another tool made with the same
    // attributes otherwise.
    std::string value;
    bool found = false, found_own = false, locked = false;
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      if (found_own) break;
      if (secret_item_get_locked(item)) {
        locked = true;
        continue;
      }
      const bool own = IsOwnItem(item);
      if (found && !own) continue;
      SecretValue* secret = secret_item_get_secret(item);
      if (!secret) continue;
      gsize len = 0;
      const gchar* bytes = secret_value_get(secret, &len);
      value.assign(bytes ? bytes : "", len);
      found = true;
      found_own = own;
      secret_value_unref(secret);
    }
    g_list_free_full(items, g_object_unref);
    if (!found && locked) return core::Error::Plain("credential store is locked");
    return value;
  }

  core::Error Set(const std::string& service, const std::string& account,
                  const std::string& value) override {
    if (!SessionBusConceivable()) return NoSessionBus();
    InstallLogWriter();
    Watchdog wd;
    GError* err = nullptr;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, wd.get(), &err);
    if (!svc) return TakeError(err, wd, "unavailable");
    SecretCollection* coll = secret_collection_for_alias_sync(
        svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, wd.get(), &err);
    if (!coll) {
      g_object_unref(svc);
      if (err) return TakeError(err, wd, "unavailable");
      return core::Error::Plain("credential store has no default collection");
    }
    const bool locked = secret_collection_get_locked(coll);
    g_object_unref(coll);
    if (locked) {
      g_object_unref(svc);
      return core::Error::Plain("credential store is locked");
    }
    GHashTable* attrs = Attributes(service, account);
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()),
                                           "text/plain");
    const std::string label = service + ":" + account;
    gboolean ok = secret_service_store_sync(svc, &kSchema, attrs, SECRET_COLLECTION_DEFAULT,
                                            label.c_str(), secret, wd.get(), &err);
    secret_value_unref(secret);
    if (!ok) {
      g_hash_table_unref(attrs);
      g_object_unref(svc);
      return TakeError(err, wd, "write failed");
    }
    // Items with the same attributes made by other tools would shadow or
    // be shadowed by ours: keep only ours.
    GList* items = secret_service_search_sync(svc, &kSchema, attrs, SECRET_SEARCH_ALL, wd.get(),
                                              nullptr);
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      if (!IsOwnItem(item)) secret_item_delete_sync(item, wd.get(), nullptr);
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attrs);
    g_object_unref(svc);
    return {};
  }

  core::Error Delete(const std::string& service, const std::string& account) override {
    if (!SessionBusConceivable()) return NoSessionBus();
    InstallLogWriter();
    Watchdog wd;
    GError* err = nullptr;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, wd.get(), &err);
    if (!svc) return TakeError(err, wd, "unavailable");
    GHashTable* attrs = Attributes(service, account);
    // FALSE without an error means nothing matched: not a failure.
    secret_service_clear_sync(svc, &kSchema, attrs, wd.get(), &err);
    g_hash_table_unref(attrs);
    g_object_unref(svc);
    if (err) return TakeError(err, wd, "delete failed");
    return {};
  }
};

}  // namespace

std::shared_ptr<KeyStore> SystemKeyStore() {
  static std::shared_ptr<KeyStore> store = std::make_shared<SecretServiceStore>();
  return store;
}

}  // namespace keychain
