// The MCP stand-in as a program:
//
//   fake_mcp_server [--scenario FILE] [--requests FILE] [--port N]
//
// Loads the scenario (see McpServer::LoadScenario), appends every request
// to the requests file as one JSON line, prints its URL on one line of
// standard output and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "fakes/mcp_server.h"

int main(int argc, char** argv) {
  std::string scenario, requests;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string next = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--scenario") {
      scenario = next;
      ++i;
    } else if (a == "--requests") {
      requests = next;
      ++i;
    } else if (a == "--port") {
      port = std::atoi(next.c_str());
      ++i;
    } else {
      std::cerr << "usage: fake_mcp_server [--scenario FILE] [--requests FILE] [--port N]\n";
      return 2;
    }
  }
  // Signals are taken synchronously below.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  fakes::McpServer server(port);
  if (server.Port() <= 0) {
    std::cerr << "fake_mcp_server: cannot listen\n";
    return 1;
  }
  if (!scenario.empty()) {
    std::ifstream in(scenario);
    std::stringstream ss;
    ss << in.rdbuf();
    if (!in) {
      std::cerr << "fake_mcp_server: cannot read " << scenario << "\n";
      return 1;
    }
    if (std::string err = server.LoadScenario(ss.str()); !err.empty()) {
      std::cerr << "fake_mcp_server: " << err << "\n";
      return 1;
    }
  }
  if (!requests.empty()) server.LogRequestsTo(requests);
  std::cout << server.URL() << std::endl;
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
