// The transport is libcurl, loaded when the first request is made (its
// header serves for types and prototypes only).
#include "platform/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/number.h"
#include "base/utf8.h"
#include "platform/config.h"
#include "platform/effect_slots.h"
#include "platform/http_client.h"
#include "platform/library.h"

namespace platform {
namespace {

// The libcurl functions this file calls.
struct Curl {
  // Each pointer's type comes from the curl header prototype. The symbols are resolved at run
  // time.
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

using LoadedCurl = BoundLibrary<Curl>;

// Loads and initialises libcurl once.
const LoadedCurl& LoadCurl() {
  // The lambda runs once because of the function-local static, so the global init happens only
  // once. A load or init failure is kept in error instead of aborting, and each request then
  // reports it.
  static const LoadedCurl loaded = [] {
    LoadedCurl l = BindLibrary<Curl>("libcurl.so.4", [](SharedLibrary& lib, Curl& c) {
      lib.Bind("curl_global_init", c.global_init) && lib.Bind("curl_easy_init", c.easy_init) &&
          lib.Bind("curl_easy_setopt", c.easy_setopt) && lib.Bind("curl_easy_perform", c.easy_perform) &&
          lib.Bind("curl_easy_getinfo", c.easy_getinfo) && lib.Bind("curl_easy_cleanup", c.easy_cleanup) &&
          lib.Bind("curl_easy_strerror", c.easy_strerror) && lib.Bind("curl_slist_append", c.slist_append) &&
          lib.Bind("curl_slist_free_all", c.slist_free_all);
    });
    if (!l.error.empty()) {
      l.error = "HTTP library unavailable: " + l.error;
    } else if (l.fn.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      l.error = "HTTP library could not be initialised";
    }
    return l;
  }();
  return loaded;
}

// When set, g_transport replaces the libcurl path. The mutex guards both the exchange and the copy
// taken for each request.
std::mutex g_transport_mu;
HttpTransport g_transport;

// An ASCII case-insensitive compare; strings of different lengths never match.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// CR, LF or NUL could split or end a header line.
bool BadHeaderByte(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Refuses empty names, names containing a colon, space or tab, and values containing CR, LF or
// NUL. The first bad header ends the check.
base::Error CheckHeaders(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    bool bad_name = name.empty();
    for (char c : name) {
      if (BadHeaderByte(c) || c == ':' || c == ' ' || c == '\t') bad_name = true;
    }
    if (bad_name) return base::Error::Plain("invalid header field name \"" + name + "\"");
    if (std::any_of(value.begin(), value.end(), BadHeaderByte))
      return base::Error::Plain("invalid header field value for \"" + name + "\"");
  }
  return {};
}

bool HasHeader(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return EqualFold(h.first, name); });
}

// "POST" -> "Post", as transport error texts name the method.
std::string MethodWord(const std::string& method) {
  // An empty method counts as GET. "delete" and "DELETE" both give "Delete".
  std::string m = base::ToLowerASCII(method.empty() ? "GET" : method);
  m[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(m[0])));
  return m;
}

// Shared by both callbacks. A max_body of 0 means no bound. cut chooses truncating the body at the
// bound over failing, and too_big records the failing case.
struct Transfer {
  HttpResponse* res;
  size_t max_body;
  bool cut;
  bool too_big = false;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // Say max_body is 100, the body holds 90 and a 20-byte chunk arrives. With cut, the 10 bytes
  // that fit are kept and truncated is set; without cut, too_big is set. Returning less than len
  // makes libcurl stop with CURLE_WRITE_ERROR.
  if (t->max_body && t->res->body.size() + len > t->max_body) {
    if (t->cut) {
      t->res->body.append(data, t->max_body - t->res->body.size());
      t->res->truncated = true;
    } else {
      t->too_big = true;
    }
    return 0;  // stop the transfer
  }
  t->res->body.append(data, len);
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  // libcurl passes the header lines of every reply, redirects included. Clearing at each status
  // line leaves only the last reply's headers.
  if (line.rfind("HTTP/", 0) == 0) {
    t->res->headers.clear();  // a new reply (redirect or interim status)
    return len;
  }
  size_t colon = line.find(':');
  // Lines without a colon, such as the blank line that ends the block, are skipped. Trim removes
  // the trailing CRLF from the value.
  if (colon != std::string_view::npos) {
    t->res->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    // Room for the announced body up front (bounded), so large replies are
    // not copied while they grow.
    const auto& [name, value] = t->res->headers.back();
    if (EqualFold(name, "Content-Length")) {
      // A negative length clamps to 0. The reservation is capped at max_body, or 64 MiB when there
      // is no bound, so a false Content-Length cannot force a huge allocation.
      const int64_t n = std::max<int64_t>(base::ParseLeadingDecimalInt(value).value, 0);
      size_t cap = t->max_body ? t->max_body : (size_t{64} << 20);
      t->res->body.reserve(std::min(static_cast<size_t>(n), cap));
    }
  }
  return len;
}

// unique_ptr calls these only for non-null pointers, which exist only after a successful load.
struct SlistDeleter {
  void operator()(curl_slist* l) const { LoadCurl().fn.slist_free_all(l); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { LoadCurl().fn.easy_cleanup(c); }
};

// `reuse`: an easy handle in its default state whose connections are kept by
// the caller; null for a handle of this request alone.
base::Result<HttpResponse> CurlDo(const HttpRequest& req, void* reuse = nullptr) {
  // Every error text starts with the method word and the URL with its user info removed, so
  // credentials never reach a message.
  const std::string prefix = MethodWord(req.method) + " \"" + URLWithoutUserInfo(req.url) + "\": ";

  // Checks run before the library is loaded, so a malformed request fails the same way without
  // libcurl.
  if (auto err = CheckHeaders(req.headers)) return base::Error::Plain(prefix + err.message());
  auto parsed = ParseURL(req.url);
  if (!parsed.ok()) return base::Error::Plain(prefix + parsed.error().message());
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return base::Error::Plain(prefix + "unsupported protocol scheme \"" + parsed->scheme + "\"");
  if (parsed->host.empty()) return base::Error::Plain(prefix + "no host in request URL");

  const LoadedCurl& loaded = LoadCurl();
  if (!loaded.error.empty()) return base::Error::Plain(prefix + loaded.error);
  const Curl& c = loaded.fn;
  // With a reused handle nothing is created and the unique_ptr stays empty, so the caller's handle
  // is not cleaned up here.
  std::unique_ptr<CURL, EasyDeleter> curl(reuse ? nullptr : c.easy_init());
  CURL* h = reuse ? static_cast<CURL*>(reuse) : curl.get();
  if (!h) return base::Error::Plain(prefix + "cannot create the HTTP handle");

  HttpResponse res;
  Transfer tr{&res, req.max_body_bytes, req.cut_long_body};
  // libcurl writes its detailed message here. A zero first byte means it wrote none, and
  // easy_strerror is used instead.
  char errbuf[CURL_ERROR_SIZE] = {0};

  c.easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals, as it otherwise may for its timeouts.
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Limits both the first URL and every redirect target to http and https. At most ten redirects
  // are followed.
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  c.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // The timeout is in milliseconds and bounds the whole transfer, redirects included.
  c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  // Proxy decided here (never libcurl's own environment rules): "" means a
  // direct connection.
  const std::string proxy = ProxyForURL(req.url);
  c.easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &tr);
  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  c.easy_setopt(h, CURLOPT_HEADERDATA, &tr);
  // A null encoding turns off automatic decompression and the Accept-Encoding header.
  c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);

  const std::string method = req.method.empty() ? "GET" : req.method;
  // POST, PUT and PATCH send a body even when it is empty, so the length is 0. Other methods send
  // one only when the body is not empty.
  const bool sends_body = !req.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    c.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (sends_body) {
    // Giving the size keeps libcurl from measuring the body with strlen, so a body with NUL bytes
    // goes out whole. req.body outlives easy_perform, as libcurl reads it in place.
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    c.easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    // POSTFIELDS makes the request a POST. The custom request string replaces the method word but
    // keeps the body.
    if (method != "POST") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_slist* list = nullptr;
  // Only the caller's headers: drop the ones libcurl would add itself.
  if (!HasHeader(req.headers, "Accept")) list = c.slist_append(list, "Accept:");
  if (!HasHeader(req.headers, "Expect")) list = c.slist_append(list, "Expect:");
  if (sends_body && !HasHeader(req.headers, "Content-Type")) list = c.slist_append(list, "Content-Type:");
  for (const auto& [name, value] : req.headers) {
    // "Name;" sends a header with an empty value ("Name:" would remove it).
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = c.slist_append(list, line.c_str());
  }
  // The list must live until easy_perform returns, since libcurl keeps only the pointer.
  std::unique_ptr<curl_slist, SlistDeleter> headers(list);
  c.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = c.easy_perform(h);
  // Checked first: libcurl only reports a write error, but a body over the bound without cut is an
  // error here.
  if (tr.too_big) return base::Error::Plain(prefix + "reply body too large");
  // A write error caused by deliberate truncation counts as success. Any other failure becomes an
  // error with libcurl's message.
  if (rc != CURLE_OK && !(res.truncated && rc == CURLE_WRITE_ERROR)) {
    std::string detail = errbuf[0] ? std::string(errbuf) : c.easy_strerror(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      detail = "request timed out (" + std::to_string(req.timeout.count()) + " ms): " + detail;
    }
    long status = 0;
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A status code means the reply had started, so the failure came while reading it. The error
    // is then wrapped around ErrBodyRead instead of being a plain one.
    if (status > 0) {
      return base::Error::Wrap(prefix + "reading the body: " + detail, ErrBodyRead());
    }
    return base::Error::Plain(prefix + detail);
  }
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &res.status);
  char* eff = nullptr;
  if (c.easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) res.effective_url = eff;
  return res;
}

// One NO_PROXY entry against a host and port.
bool NoProxyMatches(std::string entry, const std::string& host, const std::string& port) {
  entry = base::ToLowerASCII(Trim(entry));
  if (entry.empty()) return false;
  if (entry == "*") return true;
  // CIDR block.
  if (size_t slash = entry.find('/'); slash != std::string::npos) {
    const base::DecimalInt parsed = base::ParseDecimalInt(entry.substr(slash + 1));
    if (!parsed.ok()) return false;
    const int64_t bits = parsed.value;
    std::string net = entry.substr(0, slash);
    unsigned char a[16], b[16];
    int fam = net.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    if (inet_pton(fam, net.c_str(), a) != 1 || inet_pton(fam, host.c_str(), b) != 1) return false;
    int total = fam == AF_INET ? 32 : 128;
    if (bits < 0 || bits > total) return false;
    for (int i = 0; i < bits; ++i) {
      int byte = i / 8, bit = 7 - i % 8;
      if (((a[byte] >> bit) & 1) != ((b[byte] >> bit) & 1)) return false;
    }
    return true;
  }
  // Optional port.
  std::string entry_port;
  // Brackets enclose an IPv6 literal: "[::1]:8080" gives entry "::1" and port "8080".
  if (entry.front() == '[') {
    size_t close = entry.find(']');
    if (close != std::string::npos) {
      if (close + 1 < entry.size() && entry[close + 1] == ':') entry_port = entry.substr(close + 2);
      entry = entry.substr(1, close - 1);
    }
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    size_t colon = entry.find(':');
    entry_port = entry.substr(colon + 1);
    entry = entry.substr(0, colon);
  }
  // Only a port (":80") or empty brackets ("[]") name no host.
  if (entry.empty()) return false;
  // An entry with a port matches only that port. One without a port matches any port.
  if (!entry_port.empty() && entry_port != port) return false;
  std::string h = base::ToLowerASCII(host);
  // "*.d" becomes ".d", which matches strict subdomains only: "a.d" matches, "d" does not.
  if (entry.rfind("*.", 0) == 0) entry = entry.substr(1);
  if (entry.front() == '.') {
    return h.size() > entry.size() && h.compare(h.size() - entry.size(), entry.size(), entry) == 0;
  }
  // A bare entry "d" matches "d" and "x.d" but not "xd", because of the dot added before the
  // suffix compare.
  if (h == entry) return true;
  std::string dotted = "." + entry;
  return h.size() > dotted.size() && h.compare(h.size() - dotted.size(), dotted.size(), dotted) == 0;
}

}  // namespace

const base::Error& ErrBodyRead() {
  // Built once and returned by reference. CurlDo wraps it around failures that happen after a
  // status arrived.
  static const base::Error e = base::Error::Plain("reply body could not be read");
  return e;
}

// Returns the first header whose name matches without regard to case. A missing header gives "",
// the same as one that is present but empty.
std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return "";
}

// Forces the load and global init now. A failure shows only in the first request's error.
void HttpGlobalInit() { LoadCurl(); }

namespace {

// The load started ahead of the first request. LoadCurl's one-time set-up
// lets a request that comes first wait for the load already under way.
// The program waits for the thread before it exits (FinishHttpPreload): a
// static destructor would be too late, as the TLS library's own exit
// handler, registered while the load ran, goes first and frees what the
// load is still using.
class HttpPreload {
 public:
  // Starts at most one loading thread while an earlier one has not been joined. Since LoadCurl
  // runs its body once, a later thread only waits for the load or finds it done.
  void Start() {
    std::lock_guard<std::mutex> lock(mu_);
    if (thread_.joinable()) return;
    thread_ = std::thread([] { LoadCurl(); });
  }
  // Joining under the mutex keeps Start from launching a thread during the wait.
  void Finish() {
    std::lock_guard<std::mutex> lock(mu_);
    if (thread_.joinable()) thread_.join();
  }
  ~HttpPreload() { Finish(); }

 private:
  std::mutex mu_;
  std::thread thread_;
};

HttpPreload& Preload() {
  static HttpPreload preload;
  return preload;
}

}  // namespace

void PreloadHttp() {
  {
    std::lock_guard<std::mutex> lock(g_transport_mu);
    // A caller that checks first and then calls Start can still start the load when a transport is
    // installed just after the check. That load is harmless, only unused.
    if (g_transport) return;  // a replaced transport never needs the library
  }
  Preload().Start();
}

void FinishHttpPreload() { Preload().Finish(); }

namespace slots {
// The exchange takes the lock, so a request copying the transport sees either the old one or the
// new one.
HttpTransport ExchangeHttpTransport(HttpTransport t) {
  std::lock_guard<std::mutex> lock(g_transport_mu);
  std::swap(g_transport, t);
  return t;
}
}  // namespace slots

base::Result<HttpResponse> HttpDo(const HttpRequest& req) { return detail::HttpDoWithHandle(req, nullptr); }

namespace detail {
base::Result<HttpResponse> HttpDoWithHandle(const HttpRequest& req, void* curl_easy) {
  // The transport is copied under the lock and called outside it. A slow request then never blocks
  // an exchange, and an exchange made during the call does not affect it.
  HttpTransport t;
  {
    std::lock_guard<std::mutex> lock(g_transport_mu);
    t = g_transport;
  }
  if (t) return t(req);
  return CurlDo(req, curl_easy);
}
}  // namespace detail

std::string URLWithoutUserInfo(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  size_t host_start = scheme_end + 3;
  size_t authority_end = url.find_first_of("/?#", host_start);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < host_start) return std::string(url);
  return std::string(url.substr(0, host_start)) + std::string(url.substr(at + 1));
}

// Counts "localhost" in any case, any IPv4 address starting with 127, and the two IPv6 forms
// compared below. Names are never resolved.
bool IsLoopbackHost(std::string_view host) {
  if (EqualFold(host, "localhost")) return true;
  std::string h(host);
  unsigned char buf[16];
  if (inet_pton(AF_INET, h.c_str(), buf) == 1) return buf[0] == 127;
  if (inet_pton(AF_INET6, h.c_str(), buf) == 1) {
    static const unsigned char kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(buf, kLoop, 16) == 0) return true;
    // IPv4-mapped 127.x.x.x
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(buf, kMapped, 12) == 0 && buf[12] == 127;
  }
  return false;
}

std::string ProxyForURL(std::string_view url) {
  auto p = ParseURL(url);
  if (!p.ok() || p->host.empty()) return "";
  const auto config = GetConfig();
  std::string proxy;
  if (p->scheme == "https") {
    proxy = config->https_proxy;
  } else if (p->scheme == "http") {
    proxy = config->http_proxy;
  }
  proxy = Trim(proxy);
  if (proxy.empty() || IsLoopbackHost(p->host)) return "";
  std::string port = p->port.empty() ? (p->scheme == "https" ? "443" : "80") : p->port;
  const std::string& no_proxy = config->no_proxy;
  size_t start = 0;
  // Entries are split on commas and spaces. Empty pieces, as from ", ", match nothing. The <=
  // bound lets the last entry be checked.
  while (start <= no_proxy.size()) {
    size_t comma = no_proxy.find_first_of(", ", start);
    if (comma == std::string::npos) comma = no_proxy.size();
    if (NoProxyMatches(no_proxy.substr(start, comma - start), p->host, port)) return "";
    start = comma + 1;
  }
  return proxy;
}

}  // namespace platform
