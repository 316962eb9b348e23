// Messages of the slice-upload protocol (Protocol Buffers wire format,
// written and read without a schema) and the cumulative SHA-1 list that
// opens an upload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace channel::upload {

// One slice request. The cumulative list, extend type and extend info are
// set only on the first (init) request of an upload.
struct SliceReq {
  std::string ukey;
  uint64_t first_offset = 0;
  uint64_t last_offset = 0;  // inclusive
  std::string slice_sha1;    // 20 raw bytes
  std::string_view data;     // the slice's bytes
  const std::vector<std::string>* cumulate = nullptr;
  int64_t extend_type = 0;
  std::string extend_info;  // raw bytes
};

// Field 6 of the init request: field 1 once per 20-byte entry.
std::string EncodeCumulateSHA1(const std::vector<std::string>& list);
std::string EncodeSliceUploadReq(const SliceReq& r);
// The request envelope: 08 02, app id, sequence number, the slice request.
std::string EncodeReqBody(int64_t appid, uint64_t seq, std::string_view slice_req);
// The same bytes as EncodeReqBody(appid, seq, EncodeSliceUploadReq(r)),
// written in one pass into *out (its old content replaced): the slice's
// bytes are copied once, straight into place. A buffer reused for the
// slices of one task is allocated once: its capacity is kept, and when it
// must grow it gets the size needed plus kReqBodyHeadroom bytes.
inline constexpr size_t kReqBodyHeadroom = 64;
void WriteReqBody(std::string* out, int64_t appid, uint64_t seq, const SliceReq& r);

struct SliceUploadRsp {
  std::string fileid;
  std::string file_sha1;  // lower-case hexadecimal
  std::string bitmap;
  float progress = 0;
  std::string ukey;
  int64_t extend_type = 0;
  std::string extend_info;  // raw bytes
};

// What a failed reply asks of the sender (RspBody::retrytype): the failure
// stands (kRetryTypeNone) or the upload starts again from its init request
// (kRetryTypeRestart); any other type sends the slice again.
inline constexpr int64_t kRetryTypeNone = 0;
inline constexpr int64_t kRetryTypeRestart = 2;

struct RspBody {
  int32_t retcode = 0;
  std::string retmsg;
  bool retryable = false;
  int64_t retrytype = kRetryTypeNone;
  int64_t retry_gap_ms = 0;
  SliceUploadRsp sur;
};

// Never fail: what cannot be read keeps its zero value.
SliceUploadRsp DecodeSliceUploadRsp(std::string_view bytes);
RspBody DecodeRspBody(std::string_view bytes);
// True when `bytes` reads as a reply envelope: the walk reached the end and
// met at least one reply field. (An empty body is not one.)
bool LooksLikeRspBody(std::string_view bytes);

// One 20-byte entry per slice of the file: SHA-1's chaining words
// (little-endian) after each slice but the last, then the file's ordinary
// SHA-1. One pass with one slice-sized buffer.
core::Result<std::vector<std::string>> GetCumulateSHA1(const std::string& path, int64_t part_size);

}  // namespace channel::upload
