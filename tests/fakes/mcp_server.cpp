/*
 * Answers JSON-RPC tools/call POSTs on /mcp from per-tool scripts and records every request. Each
 * POST goes through Record (parse, store, optionally append a log line), then Pick chooses a reply
 * by tool name, then Answer sends it after its delay. Scripts, recorded requests, the log path,
 * the GET status and the stopping flag share one mutex. Replies are held as shared pointers, so a
 * streamed body outlives a Reset or a new script. LoadScenario turns JSON text into the same On,
 * Queue and SetFallback calls.
 */
#include "fakes/mcp_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "core/format.h"
#include "core/json.h"
#include "fakes/loopback.h"

namespace fakes {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The unsigned char cast keeps tolower defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Num(int64_t n) { return std::to_string(n); }

std::string Encode(const core::Value& v) {
  auto r = core::WriteJSON(v);
  return r.ok() ? *r : "null";
}

}  // namespace

McpReply McpReply::Result(std::string_view result_json) {
  McpReply r;
  r.body = R"({"id":1,"jsonrpc":"2.0","result":)" + std::string(result_json) + "}";
  return r;
}

McpReply McpReply::Structured(std::string_view structured_json) {
  std::string s(structured_json);
  // The same JSON goes in twice, quoted as the text item and raw as structuredContent, so it must
  // be valid JSON itself.
  return Result(R"({"content":[{"text":)" + core::QuoteJSON(s) + R"(,"type":"text"}],"structuredContent":)" + s + "}");
}

McpReply McpReply::Error(int64_t code, std::string_view message) {
  McpReply r;
  r.body =
      R"({"error":{"code":)" + Num(code) + R"(,"message":)" + core::QuoteJSON(message) + R"(},"id":1,"jsonrpc":"2.0"})";
  return r;
}

McpReply McpReply::BusinessError(int64_t ret_code, std::string_view err_msg, std::string_view text) {
  std::string fields = R"("retCode":)" + Num(ret_code);
  if (!err_msg.empty()) fields += R"(,"errMsg":)" + core::QuoteJSON(err_msg);
  // An empty text gives an empty content list rather than a text item.
  std::string content = text.empty() ? "[]" : R"([{"text":)" + core::QuoteJSON(text) + R"(,"type":"text"}])";
  return Result(R"({"_meta":{"AdditionalFields":{)" + fields + R"(}},"content":)" + content + R"(,"isError":true})");
}

McpReply McpReply::RetCode(int64_t ret_code, std::string_view err_msg) {
  std::string fields = R"("retCode":)" + Num(ret_code);
  if (!err_msg.empty()) fields += R"(,"errMsg":)" + core::QuoteJSON(err_msg);
  return Result(R"({"_meta":{"AdditionalFields":{)" + fields + R"(}},"content":[],"structuredContent":{}})");
}

McpReply McpReply::HTTP(int status, std::string_view body, std::string_view content_type) {
  McpReply r;
  r.status = status;
  r.body = std::string(body);
  r.content_type = std::string(content_type);
  return r;
}

std::string McpRequest::Header(std::string_view name) const {
  auto it = headers.find(Lower(name));
  // Lower-casing the name matches Record, which stores names lower-cased.
  return it == headers.end() ? "" : it->second;
}

bool McpRequest::HasHeader(std::string_view name) const { return headers.count(Lower(name)) > 0; }

std::string McpRequest::Arg(std::string_view key) const {
  const core::Value* v = arguments.find(key);
  return v ? core::FormatV(*v) : "";
}

struct McpServer::Impl {
  LoopbackServer http;

  mutable std::mutex mu;
  std::condition_variable stop_cv;
  bool stopping = false;
  // Replies are shared, never copied per request (bodies can be large).
  using ReplyPtr = std::shared_ptr<const McpReply>;
  std::map<std::string, ReplyPtr> lasting;
  std::map<std::string, std::deque<ReplyPtr>> queued;
  ReplyPtr fallback;
  int get_status = 405;
  std::vector<McpRequest> requests;
  std::string log_path;

  // Order of choice: the tool's next one-shot answer, then its lasting answer, then the fallback,
  // then a -32602 error. A POST that was not a tools/call has tool "", so it gets a script for ""
  // if any, else the fallback or the error.
  ReplyPtr Pick(const std::string& tool) {
    std::lock_guard<std::mutex> lock(mu);
    auto q = queued.find(tool);
    if (q != queued.end() && !q->second.empty()) {
      ReplyPtr r = q->second.front();
      q->second.pop_front();
      return r;
    }
    if (auto it = lasting.find(tool); it != lasting.end()) return it->second;
    if (fallback) return fallback;
    return std::make_shared<const McpReply>(McpReply::Error(-32602, "unknown tool: " + tool));
  }

  McpRequest Record(const httplib::Request& req) {
    McpRequest r;
    r.method = req.method;
    r.path = req.path;
    r.body = req.body;
    for (const auto& [k, v] : req.headers) {
      std::string name = Lower(k);
      // Headers the HTTP server adds for itself are not the client's.
      if (name == "remote_addr" || name == "remote_port" || name == "local_addr" || name == "local_port") continue;
      // A header sent more than once keeps only the value met last.
      r.headers[name] = v;
    }
    // A body that fails to parse leaves document, tool and arguments empty, and the request is
    // still recorded.
    if (auto doc = core::ParseJSON(req.body); doc.ok()) {
      r.document = *doc;
      const core::Value* method = doc->find("method");
      const core::Value* params = doc->find("params");
      if (method && method->is_string() && method->as_string() == "tools/call" && params) {
        if (const core::Value* name = params->find("name"); name && name->is_string()) r.tool = name->as_string();
        if (const core::Value* args = params->find("arguments")) r.arguments = *args;
      }
    }
    std::string log_to;
    {
      std::lock_guard<std::mutex> lock(mu);
      // The request is stored before the reply is picked, so tests see it even when the answer is
      // delayed or dropped.
      requests.push_back(r);
      log_to = log_path;
    }
    // The file is written outside the lock and opened anew for each line, appending.
    if (!log_to.empty()) {
      core::Object hdrs;
      for (const auto& [k, v] : r.headers) hdrs[k] = v;
      core::Record line{{"method", r.method}, {"path", r.path}, {"headers", hdrs}, {"body", r.body}};
      std::ofstream(log_to, std::ios::app) << Encode(line) << "\n";
    }
    return r;
  }

  // Waits, but wakes early when the server stops.
  void Delay(int ms) {
    if (ms <= 0) return;
    std::unique_lock<std::mutex> lock(mu);
    // The predicate returns at once if stopping is already set. The mutex is released while
    // waiting, so other handlers and scripting calls proceed.
    stop_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  void Answer(const ReplyPtr& reply, httplib::Response& res) {
    Delay(reply->delay_ms);
    res.status = reply->status;
    const size_t size = reply->body.size();
    if (size == 0) {
      res.set_content("", reply->content_type);
      return;
    }
    // With drop_mid_body a 10-byte body has limit 5. The provider writes bytes 0-4, then the call
    // at offset 5 returns false and the connection closes, though 10 bytes were announced.
    const size_t limit = reply->drop_mid_body ? size / 2 : size;
    res.set_content_provider(size, reply->content_type,
                             [reply, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (offset >= limit) return false;  // drop the connection
                               size_t n = std::min(length, limit - offset);
                               sink.write(reply->body.data() + offset, n);
                               return true;
                             });
  }
};

McpServer::McpServer(int port) : impl_(std::make_unique<Impl>()) {
  Impl* im = impl_.get();
  im->http.server.Post("/mcp", [im](const httplib::Request& req, httplib::Response& res) {
    McpRequest r = im->Record(req);
    im->Answer(im->Pick(r.tool), res);
  });
  im->http.server.Get("/mcp", [im](const httplib::Request& req, httplib::Response& res) {
    im->Record(req);
    std::lock_guard<std::mutex> lock(im->mu);
    // GET answers only a status, with no body.
    res.status = im->get_status;
  });
  im->http.Start(port);
}

// Setting stopping and waking the waiters first cuts short any Delay, so http.Stop does not wait
// out a scripted delay before joining the server thread.
McpServer::~McpServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  impl_->http.Stop();
}

int McpServer::Port() const { return impl_->http.port(); }

std::string McpServer::URL() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/mcp"; }

void McpServer::On(const std::string& tool, McpReply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Replaces any earlier lasting answer of the tool and leaves its queued answers untouched.
  impl_->lasting[tool] = std::make_shared<const McpReply>(std::move(reply));
}
void McpServer::OnResult(const std::string& tool, std::string_view result_json) {
  On(tool, McpReply::Result(result_json));
}
void McpServer::OnStructured(const std::string& tool, std::string_view structured_json) {
  On(tool, McpReply::Structured(structured_json));
}
void McpServer::OnError(const std::string& tool, int64_t code, std::string_view message) {
  On(tool, McpReply::Error(code, message));
}
void McpServer::OnHTTP(const std::string& tool, int status, std::string_view body) {
  On(tool, McpReply::HTTP(status, body));
}

void McpServer::Queue(const std::string& tool, McpReply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->queued[tool].push_back(std::make_shared<const McpReply>(std::move(reply)));
}

void McpServer::SetFallback(McpReply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fallback = std::make_shared<const McpReply>(std::move(reply));
}

void McpServer::SetGetStatus(int status) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->get_status = status;
}

// log_path is kept, so logging goes on to the same file.
void McpServer::Reset() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->lasting.clear();
  impl_->queued.clear();
  impl_->fallback.reset();
  impl_->get_status = 405;
  impl_->requests.clear();
}

std::vector<McpRequest> McpServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

std::vector<McpRequest> McpServer::Calls(const std::string& tool) const {
  std::vector<McpRequest> out;
  for (auto& r : Requests()) {
    // Only POSTs whose body parsed as tools/call with a string name count, so GET requests are
    // left out.
    if (r.method == "POST" && !r.tool.empty() && (tool.empty() || r.tool == tool)) out.push_back(r);
  }
  return out;
}

size_t McpServer::CallCount(const std::string& tool) const { return Calls(tool).size(); }

McpRequest McpServer::LastCall() const {
  auto calls = Calls();
  return calls.empty() ? McpRequest{} : calls.back();
}

void McpServer::LogRequestsTo(const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->log_path = path;
}

namespace {

// Keys are tried in the order result, structured, error. An object with none of them is a raw HTTP
// reply whose missing fields keep the McpReply defaults (200, empty body, application/json).
// Returns "" or an error text.
std::string ReplyFromScenario(const core::Value& v, McpReply& out) {
  if (!v.is_object()) return "a reply must be an object";
  if (const core::Value* r = v.find("result")) {
    out = McpReply::Result(Encode(*r));
  } else if (const core::Value* s = v.find("structured")) {
    out = McpReply::Structured(Encode(*s));
  } else if (const core::Value* e = v.find("error")) {
    const core::Value* code = e->find("code");
    const core::Value* msg = e->find("message");
    // A missing code becomes 0 and a missing or non-string message becomes empty. Numbers are cast
    // from double, so 1.9 becomes 1.
    out = McpReply::Error(code ? static_cast<int64_t>(code->number()) : 0,
                          msg && msg->is_string() ? msg->as_string() : "");
  } else {
    out = McpReply{};
    if (const core::Value* st = v.find("status")) out.status = static_cast<int>(st->number());
    if (const core::Value* b = v.find("body"); b && b->is_string()) out.body = b->as_string();
    if (const core::Value* ct = v.find("content_type"); ct && ct->is_string()) out.content_type = ct->as_string();
  }
  // These apply after the branch above has replaced out entirely, so no option carries over from a
  // previous list item.
  if (const core::Value* d = v.find("delay_ms")) out.delay_ms = static_cast<int>(d->number());
  if (const core::Value* d = v.find("drop_mid_body"); d && d->is_bool()) out.drop_mid_body = d->as_bool();
  return "";
}

}  // namespace

std::string McpServer::LoadScenario(std::string_view json) {
  auto doc = core::ParseJSON(json);
  if (!doc.ok()) return "scenario: " + doc.error().message();
  if (const core::Value* tools = doc->find("tools"); tools && tools->is_object()) {
    // A failing entry returns at once, and tools loaded before it keep their scripts.
    for (const auto& [tool, spec] : tools->as_object()) {
      if (spec.is_list()) {
        McpReply r;
        for (const core::Value& item : spec.to_list()) {
          if (auto err = ReplyFromScenario(item, r); !err.empty()) return tool + ": " + err;
          Queue(tool, r);
        }
        // The last item also stays as the lasting answer. For an empty list r is still a default
        // McpReply, so the tool answers 200 with an empty body.
        On(tool, r);
      } else {
        McpReply r;
        if (auto err = ReplyFromScenario(spec, r); !err.empty()) return tool + ": " + err;
        On(tool, r);
      }
    }
  }
  if (const core::Value* fb = doc->find("fallback")) {
    McpReply r;
    if (auto err = ReplyFromScenario(*fb, r); !err.empty()) return "fallback: " + err;
    SetFallback(r);
  }
  if (const core::Value* gs = doc->find("get_status")) SetGetStatus(static_cast<int>(gs->number()));
  return "";
}

}  // namespace fakes
