// The slice-upload engine: sends one local file to the upload servers of a
// grant (init request with the cumulative SHA-1 list, then rounds of the
// slices the server still lacks, several at a time) and reports the stored
// file's id and extend info. Requests are plain HTTP POSTs of protobuf
// bodies to http://<host>:<port>/sliceupload.
//
//   channel::upload::SliceParams p;
//   p.file_path = path; p.ukey = ukey; p.upload_addrs = {{"10.0.0.1", 8080}};
//   auto r = channel::upload::HttpSliceUpload(p);
//   if (!r.ok) fail(r.error);
//
// The upload key is sent to the granted servers only and never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace channel::upload {

struct Addr {
  std::string host;  // dotted IPv4
  int64_t port = 0;
};

struct SliceParams {
  std::string file_path;
  std::string ukey;
  int64_t appid = 0;
  int64_t extend_type = 0;
  std::string extend_info;  // standard base64
  int64_t part_size = 0;    // < 1: 131072
  std::vector<Addr> upload_addrs;
  int64_t max_workers = 0;  // < 1: 4
  // Called (from any task) with the bytes of each slice the server took.
  std::function<void(uint64_t bytes)> on_progress;
};

struct SliceUploadResult {
  bool ok = false;
  std::string file_id;
  std::string file_sha1;    // lower-case hexadecimal, as the server reported
  std::string extend_info;  // standard base64; "" when none
  std::string error;        // "" on success
};

// Blocks until the upload ends; every failure is in the result.
SliceUploadResult HttpSliceUpload(const SliceParams& p);

// The holes of a bitmap (bit k, most significant bit of byte 0 first, is
// slice k; 1 = received), ascending. Slices past the bitmap count as
// received.
std::vector<int64_t> ParseBitmap(const std::string& bitmap, int64_t slice_count);

}  // namespace channel::upload
