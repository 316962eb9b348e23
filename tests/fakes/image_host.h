// Loopback stand-in for a picture host: serves scripted bodies by path,
// redirects, and records the headers of every request.
//
//   fakes::ImageHost host;
//   host.Serve("/a.png", 200, png_bytes);
//   host.Redirect("/old", "/a.png");
//   fetch(host.URL() + "/old");
//   host.Requests()[0].headers   // what the client sent
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

class ImageHost {
 public:
  struct Request {
    std::string path;
    std::multimap<std::string, std::string> headers;
  };

  ImageHost();
  ~ImageHost();
  ImageHost(const ImageHost&) = delete;
  ImageHost& operator=(const ImageHost&) = delete;

  // "http://127.0.0.1:<port>"
  std::string URL() const;
  void Serve(const std::string& path, int status, std::string body, std::string content_type = "image/png");
  void Redirect(const std::string& path, const std::string& to);
  std::vector<Request> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
