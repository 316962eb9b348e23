// An HTTP server on 127.0.0.1 serving from a thread of its own: the common
// part of the loopback stand-ins. Include it only from their .cpp files
// (it pulls in the HTTP server library).
//
//   LoopbackServer http;
//   http.server.Get("/x", handler);
//   http.Start();              // free port; http.port() tells which
//   ...
//   http.Stop();               // before the handlers' state goes away
#pragma once

#include <httplib.h>

#include <thread>

namespace fakes {

class LoopbackServer {
 public:
  httplib::Server server;

  LoopbackServer() = default;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() { Stop(); }

  // Binds the given port (a free one for 0) and serves until Stop. The port
  // is -1 when binding failed.
  void Start(int port = 0);
  void Stop();
  int port() const { return port_; }

 private:
  std::thread thread_;
  int port_ = 0;
};

}  // namespace fakes
