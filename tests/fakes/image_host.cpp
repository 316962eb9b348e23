/*
 * Serves scripted replies from a loopback HTTP server. A single GET route matches every path,
 * records the request's path and headers, then looks up the reply set by Serve or Redirect for
 * that exact path. One mutex guards both tables, so tests can script replies and read requests
 * while the server thread answers.
 */
#include "fakes/image_host.h"

#include <mutex>

#include "fakes/loopback.h"

namespace fakes {

struct ImageHost::Impl {
  LoopbackServer http;
  mutable std::mutex mu;
  struct Reply {
    int status = 200;
    std::string body, content_type, location;
  };
  std::map<std::string, Reply> replies;
  std::vector<Request> requests;
};

ImageHost::ImageHost() : impl_(new Impl) {
  impl_->http.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // Paths without a script get 404 with a plain-text body.
    Impl::Reply reply{404, "not found", "text/plain", ""};
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      Request r{req.path, {}};
      for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
      impl_->requests.push_back(std::move(r));
      auto it = impl_->replies.find(req.path);
      // The reply is copied out so the response is built after the lock is released.
      if (it != impl_->replies.end()) reply = it->second;
    }
    res.status = reply.status;
    if (!reply.location.empty()) res.set_header("Location", reply.location);
    res.set_content(reply.body, reply.content_type);
  });
  impl_->http.Start();
}

// Stops the server thread before impl_ goes away, since the handler reaches impl_ through this.
ImageHost::~ImageHost() { impl_->http.Stop(); }

std::string ImageHost::URL() const { return "http://127.0.0.1:" + std::to_string(impl_->http.port()); }

void ImageHost::Serve(const std::string& path, int status, std::string body, std::string content_type) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->replies[path] = {status, std::move(body), std::move(content_type), ""};
}

void ImageHost::Redirect(const std::string& path, const std::string& to) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->replies[path] = {302, "", "text/plain", to};
}

std::vector<ImageHost::Request> ImageHost::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

}  // namespace fakes
