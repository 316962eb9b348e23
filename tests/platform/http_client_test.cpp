// The shared-connection HTTP client against a loopback server.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "effects/effects.h"
#include "fakes/loopback.h"

// Each request reports `req.remote_port`, which tells the client's connections apart. The handler
// can run on several server threads at once, so `client_ports` is only touched under `mu`.
TEST(HttpClient, ReusesConnectionsAcrossThreads) {
  effects::Override fx;
  fx.config(&platform::Config::http_proxy, "");
  fakes::LoopbackServer srv;
  std::mutex mu;
  std::set<int> client_ports;
  srv.server.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> l(mu);
      client_ports.insert(req.remote_port);
    }
    res.set_content(req.body, "application/octet-stream");
  });
  // A keep-alive limit of 1000 lets one server connection carry all 100 requests. The server then
  // never forces a new connection, so the final port count shows the client's reuse.
  srv.server.set_keep_alive_max_count(1000);
  srv.server.set_tcp_nodelay(true);
  srv.Start();
  auto client = std::make_unique<platform::HttpClient>();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  const int kThreads = 4, kEach = 25;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        platform::HttpRequest req;
        req.method = "POST";
        req.url = "http://127.0.0.1:" + std::to_string(srv.port()) + "/echo";
        req.body = std::to_string(t) + "-" + std::to_string(i);
        auto r = client->Do(req);
        // A request counts only if it succeeded, returned 200 and echoed this thread's own body. A
        // reply delivered to the wrong thread over a shared connection would be missed by the
        // tally.
        if (r.ok() && r->status == 200 && r->body == req.body) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  client.reset();  // closes the kept connections
  srv.Stop();
  // All 4 × 25 = 100 requests must pass, using at most 2 × 4 = 8 distinct client ports.
  EXPECT_EQ(ok.load(), kThreads * kEach);
  // Connections are kept: far fewer than one per request.
  EXPECT_LE(client_ports.size(), static_cast<size_t>(2 * kThreads));
}
