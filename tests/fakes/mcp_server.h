// Loopback stand-in for the channel service's MCP server.
//
// POST /mcp takes the tools/call document and answers per tool name from a
// script: a tool result, a JSON-RPC error, any HTTP status with any body, a
// body that is not JSON, optionally after a delay. Every request is
// recorded with its headers. GET /mcp answers a settable status (doctor).
//
//   fakes::McpServer mcp;                       // listens on 127.0.0.1
//   mcp.OnStructured("get_guild_info", R"({"guild_id":"1","name":"x"})");
//   mcp.OnError("join_guild", -32001, "invalid ticket");
//   mcp.OnHTTP("leave_guild", 502, "bad gateway");
//   fx.config(&platform::Config::mcp_url, mcp.URL());  // effects::Override fx
//   ... run the call or the binary ...
//   auto calls = mcp.Calls("get_guild_info");
//   EXPECT_EQ(calls[0].Arg("guildId"), "1");
//
// Unscripted tools answer a JSON-RPC error -32602 "unknown tool: <name>".
// Scripts: On* sets the lasting answer of a tool; Queue* adds one-shot
// answers used (in order) before the lasting one.
//
// The same server runs as a separate program (fake_mcp_server, see
// LoadScenario) for tests that need it outside the test process.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace fakes {

// One scripted answer.
struct McpReply {
  int status = 200;
  std::string body;  // sent as is
  std::string content_type = "application/json";
  int delay_ms = 0;  // wait before answering
  // Send the status line, headers and half the body, then drop the
  // connection.
  bool drop_mid_body = false;

  // {"id":1,"jsonrpc":"2.0","result":<result_json>}
  static McpReply Result(std::string_view result_json);
  // A result {"content":[{"type":"text","text":<json>}],"structuredContent":<json>}.
  static McpReply Structured(std::string_view structured_json);
  // {"error":{"code":<code>,"message":<message>},"id":1,"jsonrpc":"2.0"}
  static McpReply Error(int64_t code, std::string_view message);
  // A result with "isError" true, optional meta retCode/errMsg and a text item.
  static McpReply BusinessError(int64_t ret_code, std::string_view err_msg, std::string_view text = "");
  // A successful result whose meta carries retCode (and errMsg when given).
  static McpReply RetCode(int64_t ret_code, std::string_view err_msg = "");
  // Any status and body.
  static McpReply HTTP(int status, std::string_view body, std::string_view content_type = "text/plain");
};

// What the server saw in one request.
struct McpRequest {
  std::string method;  // "POST", "GET"
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  // From the body, when it was a tools/call document.
  std::string tool;
  core::Value arguments;  // the "arguments" member (parsed; numbers are doubles)
  core::Value document;   // the whole parsed body (null when not JSON)

  // Header by name (any case), "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // "%v" text of an argument, "" when absent.
  std::string Arg(std::string_view key) const;
};

class McpServer {
 public:
  // Starts listening on 127.0.0.1 with a free port (or the given one).
  explicit McpServer(int port = 0);
  ~McpServer();
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  int Port() const;
  // "http://127.0.0.1:<port>/mcp"
  std::string URL() const;

  // Lasting answers per tool.
  void On(const std::string& tool, McpReply reply);
  void OnResult(const std::string& tool, std::string_view result_json);
  void OnStructured(const std::string& tool, std::string_view structured_json);
  void OnError(const std::string& tool, int64_t code, std::string_view message);
  void OnHTTP(const std::string& tool, int status, std::string_view body);
  // One-shot answers, used in order before the lasting one.
  void Queue(const std::string& tool, McpReply reply);
  // Answer for tools without a script (default: JSON-RPC error -32602).
  void SetFallback(McpReply reply);
  // Status of GET /mcp (default 405 with an empty body).
  void SetGetStatus(int status);
  // Forgets scripts and recorded requests.
  void Reset();

  // Recorded requests, oldest first.
  std::vector<McpRequest> Requests() const;
  // Recorded tools/call requests of one tool (all tools when empty).
  std::vector<McpRequest> Calls(const std::string& tool = "") const;
  size_t CallCount(const std::string& tool = "") const;
  // The last tools/call request (an empty record when none).
  McpRequest LastCall() const;

  // Loads a scenario (JSON text) into the scripts:
  //   {"tools": {"<tool>": <reply> | [<reply>, ...]}, "fallback": <reply>,
  //    "get_status": 200}
  // where <reply> is one of
  //   {"result": {...}}                    a tool result
  //   {"structured": {...}}                a structured result
  //   {"error": {"code": n, "message": s}}  a JSON-RPC error
  //   {"status": n, "body": s, "content_type": s}
  // each optionally with "delay_ms". A list gives one-shot answers, the
  // last of which also stays as the lasting answer. Returns "" or an error
  // text.
  std::string LoadScenario(std::string_view json);
  // Appends every request as one JSON line (method, path, headers, body) to
  // this file as it arrives (used by the separate program).
  void LogRequestsTo(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
