/*
 * Exercises the platform HTTP layer against a loopback httplib server that records every request
 * and answers by path. `/slow` blocks until teardown, `/redirect` sends 302 to `/final`, `/big`
 * sends 1000 bytes, and `/drop` promises 100 bytes but sends 10; any other path gets "ok:" plus
 * the path and an X-Reply header. The tests cover the exact headers and body sent, calls racing
 * `PreloadHttp`, header validation, time-outs, redirects, transport errors, body caps, proxy
 * choice from configuration and the URL helpers. Tests that depend on proxies clear the settings
 * first through an `effects::Override`, so configured proxies cannot change them.
 */
#include "platform/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "effects/effects.h"

namespace {

// A loopback server that records what arrives and answers per path.
class Server {
 public:
  Server() {
    // Each request is copied into `seen_` before any answer, so `Seen()` also reports requests
    // whose reply never comes, such as `/slow`.
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back(req);
      }
      if (req.path == "/slow") {
        // Answers only once the test has ended: a reply that comes back
        // at all came from elsewhere.
        std::unique_lock<std::mutex> lock(mu_);
        // The wait releases `mu_` while blocked, so other handlers and `Seen()` keep working; only
        // the destructor's `notify_all` ends it.
        release_.wait(lock, [this] { return released_; });
      }
      if (req.path == "/redirect") {
        res.status = 302;
        res.set_header("Location", "/final");
        return;
      }
      if (req.path == "/big") {
        res.set_content(std::string(1000, 'x'), "text/plain");
        return;
      }
      if (req.path == "/drop") {
        res.set_content_provider(100, "text/plain", [](size_t off, size_t, httplib::DataSink& sink) {
          // Each call after the first 10 bytes returns false. The response therefore stops 90
          // bytes short of its declared length of 100.
          if (off > 0) return false;
          sink.write("0123456789", 10);
          return true;
        });
        return;
      }
      res.status = 200;
      res.set_header("X-Reply", "yes");
      res.set_content("ok:" + req.path, "text/plain");
    };
    server_.Get(".*", record);
    server_.Post(".*", record);
    // `bind_to_any_port` takes a free loopback port before listening starts, so `port_` is known
    // at once. The constructor then spins until `is_running()`, so no test connects before the
    // server accepts.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // `released_` is set and waiters are woken before `server_.stop()` and the join. A `/slow`
  // handler still blocked on `release_` could otherwise keep its server thread from finishing.
  ~Server() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      released_ = true;
    }
    release_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  // Returns a copy taken under `mu_`, so callers can inspect it while handler threads keep
  // appending.
  std::vector<httplib::Request> Seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable release_;
  bool released_ = false;
  std::vector<httplib::Request> seen_;
};

// Blanks all three proxy settings for the life of `fx`, so loopback requests go straight to the
// test server.
void ClearProxies(effects::Override& fx) {
  for (auto field : {&platform::Config::http_proxy, &platform::Config::https_proxy, &platform::Config::no_proxy})
    fx.config(field, "");
}

TEST(HttpDo, SendsOnlyTheCallersHeadersAndTheWholeBody) {
  effects::Override fx;
  ClearProxies(fx);
  Server srv;
  platform::HttpRequest req;
  req.method = "POST";
  req.url = srv.URL("/mcp");
  // Large enough that a client would normally ask for "100-continue".
  req.body = std::string(2 * 1024 * 1024, 'a');
  req.headers = {{"Authorization", "Bearer t"}, {"X-Forwarded-Method", "POST"}};
  auto res = platform::HttpDo(req);
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "ok:/mcp");
  // The lower-case lookup finds the server's "X-Reply", so `Header` matches names regardless of
  // case.
  EXPECT_EQ(res->Header("x-reply"), "yes");

  auto seen = srv.Seen();
  ASSERT_EQ(seen.size(), 1u);
  const auto& r = seen[0];
  // The whole 2,097,152-byte body must arrive. The absent "Expect" header below shows it went
  // without a 100-continue exchange.
  EXPECT_EQ(r.body.size(), req.body.size());
  EXPECT_EQ(r.get_header_value("Authorization"), "Bearer t");
  EXPECT_EQ(r.get_header_value("X-Forwarded-Method"), "POST");
  // `HttpDo` adds none of these common defaults; of these, only what the caller set is sent.
  for (const char* absent : {"Accept", "Expect", "User-Agent", "Content-Type", "Cookie"}) {
    EXPECT_FALSE(r.has_header(absent)) << absent;
  }
}

TEST(PreloadHttp, RequestsRacingTheBackgroundLoadAllSucceed) {
  effects::Override fx;
  ClearProxies(fx);
  Server srv;
  // `PreloadHttp` is started once here, and each of the 4 threads calls it again right before
  // `HttpDo`. Requests can therefore overlap a load still in progress. A failed call records -1,
  // so any failure shows up as a status other than 200.
  platform::PreloadHttp();
  std::vector<int> status(4, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < status.size(); ++i) {
    threads.emplace_back([&, i] {
      platform::PreloadHttp();
      platform::HttpRequest req;
      req.method = "GET";
      req.url = srv.URL("/p");
      auto res = platform::HttpDo(req);
      status[i] = res.ok() ? res->status : -1;
    });
  }
  for (auto& t : threads) t.join();
  for (int s : status) EXPECT_EQ(s, 200);
}

TEST(HttpDo, RefusesLineBreaksInHeadersBeforeSending) {
  Server srv;
  // There are three bad values: CRLF followed by an extra header line, a bare LF, and an embedded
  // NUL (built with length 3 so the NUL survives). Each must be refused with a message naming
  // "Authorization".
  for (const std::string& bad : std::vector<std::string>{"a\r\nX-Injected: 1", "a\nb", std::string("a\0b", 3)}) {
    platform::HttpRequest req;
    req.url = srv.URL("/x");
    req.headers = {{"Authorization", "Bearer " + bad}};
    auto res = platform::HttpDo(req);
    ASSERT_FALSE(res.ok());
    EXPECT_NE(res.error().message().find("invalid header field value for \"Authorization\""), std::string::npos)
        << res.error().message();
  }
  // Nothing reached the server, so validation happens before anything is sent.
  EXPECT_TRUE(srv.Seen().empty());
}

TEST(HttpDo, WholeRequestTimeout) {
  Server srv;
  platform::HttpRequest req;
  req.url = srv.URL("/slow");
  req.timeout = std::chrono::milliseconds(100);
  // The stand-in holds the reply until the test ends, so only the time-out
  // can end this call: the request's own, long before the 30 s a client
  // falls back to when it ignores it. (A bound with room for a busy
  // machine, not a measure of speed.)
  auto t0 = std::chrono::steady_clock::now();
  // The 100 ms time-out covers the whole call. The server never answers, so "timed out" is the
  // only way this returns.
  auto res = platform::HttpDo(req);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().message().find("timed out"), std::string::npos) << res.error().message();
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(HttpDo, RedirectsOnlyWhenAsked) {
  Server srv;
  platform::HttpRequest req;
  req.url = srv.URL("/redirect");
  // Redirects are not followed by default: the 302 itself is the result, and the server saw one
  // request.
  auto res = platform::HttpDo(req);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(srv.Seen().size(), 1u);

  req.follow_redirects = true;
  res = platform::HttpDo(req);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "ok:/final");
  // `effective_url` is the address finally fetched: the "/final" Location resolved against the
  // original host and port.
  EXPECT_EQ(res->effective_url, srv.URL("/final"));
}

TEST(HttpDo, TransportFailuresAreErrorsWithTheCause) {
  struct Case {
    std::string url;
    std::string expect;
  } cases[] = {
      {"", "unsupported protocol scheme \"\""},
      {"ftp://127.0.0.1/x", "unsupported protocol scheme \"ftp\""},
      {"http://127.0.0.1:1/x", "127.0.0.1"},  // nothing listens on port 1
  };
  for (const auto& c : cases) {
    platform::HttpRequest req;
    req.method = "POST";
    req.url = c.url;
    auto res = platform::HttpDo(req);
    ASSERT_FALSE(res.ok()) << c.url;
    // `rfind(prefix, 0) == 0` checks that the message begins with `Post "<url>": `. The method is
    // written in title case and the URL is quoted, even when empty, as in `Post "": `.
    EXPECT_EQ(res.error().message().rfind("Post \"" + c.url + "\": ", 0), 0u) << res.error().message();
    EXPECT_NE(res.error().message().find(c.expect), std::string::npos) << res.error().message();
    // Failures to connect or parse must not be classed as `ErrBodyRead`, which is kept for broken
    // bodies like `/drop`.
    EXPECT_FALSE(res.error().is(platform::ErrBodyRead()));
  }
}

TEST(HttpDo, BodyCapAndBrokenBodies) {
  Server srv;
  platform::HttpRequest req;
  req.url = srv.URL("/big");
  req.max_body_bytes = 100;
  // By default a 1000-byte body over the 100-byte cap is an error. With `cut_long_body` the first
  // 100 bytes come back with `truncated` set.
  EXPECT_FALSE(platform::HttpDo(req).ok());

  req.cut_long_body = true;
  auto cut = platform::HttpDo(req);
  ASSERT_TRUE(cut.ok()) << cut.error().message();
  EXPECT_EQ(cut->body, std::string(100, 'x'));
  EXPECT_TRUE(cut->truncated);

  platform::HttpRequest drop;
  drop.url = srv.URL("/drop");
  // `/drop` declares 100 bytes but delivers 10, so the failure is identified as `ErrBodyRead`.
  auto res = platform::HttpDo(drop);
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().is(platform::ErrBodyRead())) << res.error().message();
}

TEST(HttpDo, ProxyFromEnvironmentButNeverForLoopback) {
  effects::Override fx;
  ClearProxies(fx);
  Server proxy;
  fx.config(&platform::Config::http_proxy, "http://127.0.0.1:" + std::to_string(proxy.port()));
  platform::HttpRequest req;
  req.url = "http://bcli-proxy-check.invalid/path";
  req.timeout = std::chrono::milliseconds(3000);
  // The ".invalid" name cannot resolve. Success therefore means the request went through the
  // configured proxy, a recording `Server` that answers 200 and keeps the target's name in Host.
  auto res = platform::HttpDo(req);
  ASSERT_TRUE(res.ok()) << res.error().message();
  auto seen = proxy.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].get_header_value("Host"), "bcli-proxy-check.invalid");

  // A loopback target goes direct even with a proxy that does not exist.
  fx.config(&platform::Config::http_proxy, "http://127.0.0.1:1");
  Server target;
  req.url = target.URL("/direct");
  // Nothing listens on port 1. The request succeeding and reaching `target` shows loopback was
  // never sent to the proxy.
  res = platform::HttpDo(req);
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(target.Seen().size(), 1u);
}

TEST(ProxyForURL, EnvironmentRules) {
  effects::Override fx;
  ClearProxies(fx);
  fx.config(&platform::Config::http_proxy, "http://p1:3128");
  fx.config(&platform::Config::https_proxy, "p2:8080");
  // Entries are comma-separated with blanks trimmed. A bare name covers itself and its
  // sub-domains, a leading dot covers sub-domains only, a CIDR block covers its addresses, and
  // host:port covers only that port. localhost and loopback addresses go direct whatever is set.
  fx.config(&platform::Config::no_proxy, "internal.example, .corp.example, 10.0.0.0/8, pinned.example:8443");
  struct Case {
    const char* url;
    const char* proxy;
  } cases[] = {
      {"http://api.example.com/x", "http://p1:3128"},
      {"https://api.example.com/x", "p2:8080"},
      {"http://localhost:8080/x", ""},
      {"https://LOCALHOST/x", ""},
      {"http://127.0.0.5/x", ""},
      {"http://[::1]:99/x", ""},
      {"http://internal.example/x", ""},
      {"http://a.internal.example/x", ""},
      {"http://corp.example/x", "http://p1:3128"},  // leading dot: sub-domains only
      {"http://b.corp.example/x", ""},
      {"http://10.1.2.3/x", ""},
      {"http://11.1.2.3/x", "http://p1:3128"},
      {"https://pinned.example:8443/x", ""},
      {"https://pinned.example/x", "p2:8080"},
      {"ftp://api.example.com/x", ""},
  };
  // The https proxy is returned exactly as configured ("p2:8080", no scheme added), and an ftp URL
  // gets no proxy at all.
  for (const auto& c : cases) EXPECT_EQ(platform::ProxyForURL(c.url), c.proxy) << c.url;

  // A lone "*" turns proxying off for every host.
  fx.config(&platform::Config::no_proxy, "*");
  EXPECT_EQ(platform::ProxyForURL("http://api.example.com/x"), "");

  // Entries that name no host match nothing (and are no reason to stop).
  for (const char* odd : {":80", "[]", "[]:80", ":", "*.", "[", "/"}) {
    fx.config(&platform::Config::no_proxy, odd);
    EXPECT_EQ(platform::ProxyForURL("http://api.example.com/x"), "http://p1:3128") << odd;
  }
  // A block whose prefix length is not a number covers no address.
  for (const char* odd : {"10.0.0.0/", "10.0.0.0/x", "10.0.0.0/8x", "10.0.0.0/ 8"}) {
    fx.config(&platform::Config::no_proxy, odd);
    EXPECT_EQ(platform::ProxyForURL("http://11.1.2.3/x"), "http://p1:3128") << odd;
  }
}

TEST(URLWithoutUserInfo, LeavesOutOnlyTheUserPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pw@host.example/mcp?a=b", "https://host.example/mcp?a=b"},
      {"http://u@[::1]:80/x", "http://[::1]:80/x"},
      {"https://a@b:c@host", "https://host"},
      {"https://host.example/p@th", "https://host.example/p@th"},
      {"https://host.example?q=a@b", "https://host.example?q=a@b"},
      {"host.example/x", "host.example/x"},
      {"", ""},
  };
  // User info before the authority's last '@' is dropped ("a@b:c@host" becomes "host"). An '@' in
  // the path or query stays, and a string with no scheme comes back unchanged.
  for (const auto& [in, want] : cases) EXPECT_EQ(platform::URLWithoutUserInfo(in), want) << in;
}

TEST(ParseURL, HostPortAndRejects) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host_port;
  } cases[] = {
      {"https://mcp.example.com/mcp", true, "https", "mcp.example.com"},
      {"HTTP://user:pw@Host.example:8080/a?b", true, "http", "Host.example:8080"},
      {"http://[::1]:9000/mcp", true, "http", "[::1]:9000"},
      {"mcp.example.com/mcp", true, "", ""},
      {"", true, "", ""},
      {"://x", false, "", ""},
      {"http://a b/", false, "", ""},
      {"http://host:80x/", false, "", ""},
      {"http://host/\x01", false, "", ""},
      {"127.0.0.1:8080/mcp", false, "", ""},  // no scheme: the colon is not guessed at
  };
  for (const auto& c : cases) {
    auto p = platform::ParseURL(c.url);
    ASSERT_EQ(p.ok(), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(p->scheme, c.scheme) << c.url;
    // `HostPort` is read only when a host was parsed. The scheme comes back lower-cased while the
    // host keeps its case, user info is left out, and IPv6 keeps its brackets: "[::1]:9000".
    EXPECT_EQ(p->host.empty() ? "" : p->HostPort(), c.host_port) << c.url;
  }
}

}  // namespace
