// The system credential store: Secret Service over the session bus.
//
// Items carry the attributes "service" and "account" (any schema name
// matches, so entries made by other tools with the same attributes are
// found), the label "<service>:<account>", and live in the default
// collection. Locked items or a locked collection are never unlocked (that
// would prompt): they count as the store failing. A watchdog cancels every
// call after a few seconds, and GLib's own warnings go to the command log.
//
// The store's library (and GLib under it) is loaded on first use only;
// the headers serve for types and prototypes. When it cannot be loaded the
// store fails like an unreachable one.
#include <libsecret/secret.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "keychain/keychain.h"
#include "platform/config.h"
#include "platform/library.h"

namespace keychain {
namespace {

constexpr std::chrono::seconds kCallLimit{5};

// The library functions this file calls.
struct Api {
  decltype(&::g_log_set_writer_func) log_set_writer_func;
  decltype(&::g_cancellable_new) cancellable_new;
  decltype(&::g_cancellable_cancel) cancellable_cancel;
  decltype(&::g_cancellable_is_cancelled) cancellable_is_cancelled;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_error_free) error_free;
  decltype(&::g_free) free;
  decltype(&::g_hash_table_new) hash_table_new;
  decltype(&::g_hash_table_insert) hash_table_insert;
  decltype(&::g_hash_table_unref) hash_table_unref;
  decltype(&::g_str_hash) str_hash;
  decltype(&::g_str_equal) str_equal;
  decltype(&::g_list_free_full) list_free_full;
  decltype(&::secret_service_get_sync) service_get_sync;
  decltype(&::secret_service_search_sync) service_search_sync;
  decltype(&::secret_service_store_sync) service_store_sync;
  decltype(&::secret_service_clear_sync) service_clear_sync;
  decltype(&::secret_collection_for_alias_sync) collection_for_alias_sync;
  decltype(&::secret_collection_get_locked) collection_get_locked;
  decltype(&::secret_item_get_locked) item_get_locked;
  decltype(&::secret_item_get_schema_name) item_get_schema_name;
  decltype(&::secret_item_get_secret) item_get_secret;
  decltype(&::secret_item_delete_sync) item_delete_sync;
  decltype(&::secret_value_new) value_new;
  decltype(&::secret_value_get) value_get;
  decltype(&::secret_value_unref) value_unref;
};

using Loaded = platform::BoundLibrary<Api>;

const Loaded& Load() {
  static const Loaded loaded = platform::BindLibrary<Api>("libsecret-1.so.0", [](platform::SharedLibrary& lib, Api& a) {
    lib.Bind("g_log_set_writer_func", a.log_set_writer_func) && lib.Bind("g_cancellable_new", a.cancellable_new) &&
        lib.Bind("g_cancellable_cancel", a.cancellable_cancel) &&
        lib.Bind("g_cancellable_is_cancelled", a.cancellable_is_cancelled) &&
        lib.Bind("g_object_unref", a.object_unref) && lib.Bind("g_error_free", a.error_free) &&
        lib.Bind("g_free", a.free) && lib.Bind("g_hash_table_new", a.hash_table_new) &&
        lib.Bind("g_hash_table_insert", a.hash_table_insert) && lib.Bind("g_hash_table_unref", a.hash_table_unref) &&
        lib.Bind("g_str_hash", a.str_hash) && lib.Bind("g_str_equal", a.str_equal) &&
        lib.Bind("g_list_free_full", a.list_free_full) && lib.Bind("secret_service_get_sync", a.service_get_sync) &&
        lib.Bind("secret_service_search_sync", a.service_search_sync) &&
        lib.Bind("secret_service_store_sync", a.service_store_sync) &&
        lib.Bind("secret_service_clear_sync", a.service_clear_sync) &&
        lib.Bind("secret_collection_for_alias_sync", a.collection_for_alias_sync) &&
        lib.Bind("secret_collection_get_locked", a.collection_get_locked) &&
        lib.Bind("secret_item_get_locked", a.item_get_locked) &&
        lib.Bind("secret_item_get_schema_name", a.item_get_schema_name) &&
        lib.Bind("secret_item_get_secret", a.item_get_secret) &&
        lib.Bind("secret_item_delete_sync", a.item_delete_sync) && lib.Bind("secret_value_new", a.value_new) &&
        lib.Bind("secret_value_get", a.value_get) && lib.Bind("secret_value_unref", a.value_unref);
  });
  return loaded;
}

// The loaded functions; only valid after Load() reported no error.
const Api& G() { return Load().fn; }

const SecretSchema kSchema = {"mivo-cli.credential",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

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
  std::call_once(once, [] { G().log_set_writer_func(LogWriter, nullptr, nullptr); });
}

// Cancels the call's GCancellable when it runs past the limit.
class Watchdog {
 public:
  Watchdog() : cancel_(G().cancellable_new()) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mu_);
      if (!cv_.wait_for(lock, kCallLimit, [this] { return done_; })) {
        G().cancellable_cancel(cancel_);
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
    G().object_unref(cancel_);
  }
  GCancellable* get() const { return cancel_; }
  bool fired() const { return G().cancellable_is_cancelled(cancel_); }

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
  const auto config = platform::GetConfig();
  if (!config->session_bus_address.empty() || !config->display.empty()) return true;
  if (config->runtime_dir.empty()) return false;
  struct stat st;
  return ::stat((config->runtime_dir + "/bus").c_str(), &st) == 0;
}

// No error when a call can be tried: a session bus may exist and the
// library is loaded (its log messages then go to the command log).
core::Error Ready() {
  if (!SessionBusConceivable()) return core::Error::Plain("credential store unavailable: no session bus");
  const Loaded& loaded = Load();
  if (!loaded.error.empty()) return core::Error::Plain("credential store unavailable: " + loaded.error);
  InstallLogWriter();
  return {};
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
  if (err) G().error_free(err);
  return core::Error::Plain(text);
}

bool IsOwnItem(SecretItem* item) {
  gchar* name = G().item_get_schema_name(item);
  const bool own = name && std::string_view(name) == kSchema.name;
  G().free(name);
  return own;
}

GHashTable* Attributes(const std::string& service, const std::string& account) {
  GHashTable* attrs = G().hash_table_new(G().str_hash, G().str_equal);
  G().hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  G().hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return attrs;
}

class SecretServiceStore : public KeyStore {
 public:
  core::Result<std::string> Get(const std::string& service, const std::string& account) override {
    if (core::Error err = Ready()) return err;
    Watchdog wd;
    GError* err = nullptr;
    SecretService* svc = G().service_get_sync(SECRET_SERVICE_OPEN_SESSION, wd.get(), &err);
    if (!svc) return TakeError(err, wd, "unavailable");
    GHashTable* attrs = Attributes(service, account);
    GList* items = G().service_search_sync(
        svc, &kSchema, attrs, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), wd.get(),
        &err);
    G().hash_table_unref(attrs);
    G().object_unref(svc);
    if (err) return TakeError(err, wd, "search failed");
    // Our own item first; an item another tool made with the same
    // attributes otherwise.
    std::string value;
    bool found = false, found_own = false, locked = false;
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      if (found_own) break;
      if (G().item_get_locked(item)) {
        locked = true;
        continue;
      }
      const bool own = IsOwnItem(item);
      if (found && !own) continue;
      SecretValue* secret = G().item_get_secret(item);
      if (!secret) continue;
      gsize len = 0;
      const gchar* bytes = G().value_get(secret, &len);
      value.assign(bytes ? bytes : "", len);
      found = true;
      found_own = own;
      G().value_unref(secret);
    }
    G().list_free_full(items, G().object_unref);
    if (!found && locked) return core::Error::Plain("credential store is locked");
    return value;
  }

  core::Error Set(const std::string& service, const std::string& account, const std::string& value) override {
    if (core::Error err = Ready()) return err;
    Watchdog wd;
    GError* err = nullptr;
    SecretService* svc = G().service_get_sync(SECRET_SERVICE_OPEN_SESSION, wd.get(), &err);
    if (!svc) return TakeError(err, wd, "unavailable");
    SecretCollection* coll =
        G().collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, wd.get(), &err);
    if (!coll) {
      G().object_unref(svc);
      if (err) return TakeError(err, wd, "unavailable");
      return core::Error::Plain("credential store has no default collection");
    }
    const bool locked = G().collection_get_locked(coll);
    G().object_unref(coll);
    if (locked) {
      G().object_unref(svc);
      return core::Error::Plain("credential store is locked");
    }
    GHashTable* attrs = Attributes(service, account);
    SecretValue* secret = G().value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    const std::string label = service + ":" + account;
    gboolean ok =
        G().service_store_sync(svc, &kSchema, attrs, SECRET_COLLECTION_DEFAULT, label.c_str(), secret, wd.get(), &err);
    G().value_unref(secret);
    if (!ok) {
      G().hash_table_unref(attrs);
      G().object_unref(svc);
      return TakeError(err, wd, "write failed");
    }
    // Items with the same attributes made by other tools would shadow or
    // be shadowed by ours: keep only ours.
    GList* items = G().service_search_sync(svc, &kSchema, attrs, SECRET_SEARCH_ALL, wd.get(), nullptr);
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      if (!IsOwnItem(item)) G().item_delete_sync(item, wd.get(), nullptr);
    }
    G().list_free_full(items, G().object_unref);
    G().hash_table_unref(attrs);
    G().object_unref(svc);
    return {};
  }

  core::Error Delete(const std::string& service, const std::string& account) override {
    if (core::Error err = Ready()) return err;
    Watchdog wd;
    GError* err = nullptr;
    SecretService* svc = G().service_get_sync(SECRET_SERVICE_OPEN_SESSION, wd.get(), &err);
    if (!svc) return TakeError(err, wd, "unavailable");
    GHashTable* attrs = Attributes(service, account);
    // FALSE without an error means nothing matched: not a failure.
    G().service_clear_sync(svc, &kSchema, attrs, wd.get(), &err);
    G().hash_table_unref(attrs);
    G().object_unref(svc);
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
