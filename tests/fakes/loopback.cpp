#include "fakes/loopback.h"

#include <chrono>

namespace fakes {

void LoopbackServer::Start(int port) {
  if (port > 0) {
    port_ = server.bind_to_port("127.0.0.1", port) ? port : -1;
  } else {
    port_ = server.bind_to_any_port("127.0.0.1");
  }
  if (port_ <= 0) return;
  thread_ = std::thread([this] { server.listen_after_bind(); });
  // A stop that comes before the loop runs is lost: wait for the loop.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::Stop() {
  if (!thread_.joinable()) return;
  server.stop();
  thread_.join();
}

}  // namespace fakes
