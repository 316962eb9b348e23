// Loopback stand-in for a slice-upload server.
//
// POST /sliceupload takes one request envelope, decodes it with a reader of
// its own (not the program's codec), keeps the slice and answers a reply
// envelope whose bitmap shows the slices received so far. A script may
// change every answer: any return code, retry type, message, HTTP status, an
// empty or raw body, a delay, or "do not keep this slice" (a hole).
// Requests are recorded in arrival order with the number of requests in
// flight at that moment.
//
//   fakes::SliceServer srv(/*part_size=*/64, /*slices=*/4);
//   srv.SetScript([](const fakes::SliceRequest& r) {
//     fakes::SliceReply a;
//     if (!r.init && r.index == 2 && r.attempt == 1) a.store = false;  // a hole
//     return a;
//   });
//   params.upload_addrs = {{"127.0.0.1", srv.Port()}};
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

struct SliceRequest {
  // Envelope.
  uint64_t type = 0;  // field 1
  uint64_t appid = 0;
  uint64_t seq = 0;
  // Slice request.
  std::string file_tag;  // field 1 of the slice request
  std::string ukey;
  uint64_t first = 0, last = 0;
  bool has_first = false, has_last = false;
  std::string sha1;  // raw
  std::string data;
  bool init = false;                  // field 6 present
  std::vector<std::string> cumulate;  // entries of field 6
  uint64_t extend_type = 0;
  std::string extend_info;
  bool has_extend_info = false;
  // Derived.
  int64_t index = 0;  // first / part size
  int attempt = 0;    // 1 for the first request of this slice (init counted apart)
  int in_flight = 0;  // requests being served when this one arrived (itself included)
  std::string content_type;
  bool has_expect = false;
  std::string raw;  // whole body (only when recording bodies)
};

struct SliceReply {
  int status = 200;
  int delay_ms = 0;
  bool store = true;  // keep the slice (marks it received)
  bool empty_body = false;
  std::string raw_body;  // sent as is when not empty
  int64_t retcode = 0;
  std::string retmsg;
  bool retryable = false;
  int64_t retrytype = 0;
  bool with_bitmap = true;  // bitmap of the slices received so far
  std::string fileid = "file-id-1";
  std::string file_sha1;  // raw bytes (sent as field 2)
  std::string extend_info = "stored-ext";
};

class SliceServer {
 public:
  SliceServer(int64_t part_size, int64_t slice_count);
  ~SliceServer();
  SliceServer(const SliceServer&) = delete;
  SliceServer& operator=(const SliceServer&) = delete;

  int Port() const;
  void SetScript(std::function<SliceReply(const SliceRequest&)> script);
  // Keep slice bytes / whole request bodies (on by default; off for big
  // transfers).
  void KeepData(bool keep);

  std::vector<SliceRequest> Requests() const;
  int MaxInFlight() const;
  // The stored file (slices in place); empty parts where nothing arrived.
  std::string Assembled() const;
  // The bitmap of received slices (MSB first).
  std::string Bitmap() const;

  // Encodes a reply envelope (also used by the script's raw bodies).
  static std::string EncodeReply(const SliceReply& r, const std::string& bitmap);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
