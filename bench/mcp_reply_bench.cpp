// Tool-call client cost in one process against the loopback MCP stand-in:
// a small reply and a 5 MiB reply (transfer, JSON decode, checks).
// Prints the median wall time of each; goal: the 5 MiB reply under 50 ms.
//
//   build/tests/bench_mcp_reply [RUNS]
//
// Note (shared 8-core build host, load ~5): the 5 MiB reply went from about
// 65 ms to about 50 ms once the JSON reader stopped copying valid input and
// built containers in place. The JSON library's own tokenizer takes about
// 35 ms of that (measured with a handler that keeps nothing); the rest is
// building the value tree, the loopback transfer and freeing the tree. The
// first reply in a fresh process costs more: its memory pages are new.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "effects/effects.h"
#include "fakes/mcp_server.h"
#include "fakes/scoped_env.h"
#include "keychain/memory_store.h"
#include "mcp/client.h"

namespace {

double MedianMs(int runs, const char* tool) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = mcp::CallMCP(tool, {{"guild_id", "1"}});
    auto t1 = std::chrono::steady_clock::now();
    if (!r.ok()) {
      std::fprintf(stderr, "call failed: %s\n", r.error().message().c_str());
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// A structured result of about `bytes` bytes: a list of member-like rows.
std::string BigStructured(size_t bytes) {
  std::string rows;
  for (int i = 0; rows.size() < bytes; ++i) {
    if (!rows.empty()) rows += ",";
    rows += R"({"tinyId":")" + std::to_string(144115000000000000LL + i) +
            R"(","bytesNick":"5byg5LiJ","uint32Role":2,"uint64JoinTime":1700000000,"score":12.5})";
  }
  return R"({"members":[)" + rows + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  fakes::TempFolder home;
  fakes::ScopedEnv env;
  env.Set("HOME", home.path());
  fakes::McpServer server;
  env.Set("MIVO_ORBIX_MCP_URL", server.URL());
  effects::Override fx;
  fx.key_store(std::make_shared<keychain::MemoryKeyStore>());
  (void)keychain::Set("bench-token");
  core::log::Init(core::log::kDefaultFileName, "bench", "info");

  server.OnStructured("small", R"({"guild_id":"1","name":"x"})");
  const std::string big = BigStructured(5 * 1024 * 1024);
  server.OnResult("big", R"({"content":[],"structuredContent":)" + big + "}");

  MedianMs(3, "small");  // warm-up
  std::printf("runs:                  %d\n", runs);
  std::printf("small reply (median):  %.2f ms\n", MedianMs(runs, "small"));
  std::printf("5 MiB reply (median):  %.2f ms (goal < 50)\n", MedianMs(runs, "big"));
  return 0;
}
