/*
 * Encodes and decodes the protobuf-style wire messages of a sliced file upload with the proto
 * helpers. A slice request is built first and then wrapped in a request body under field 107; a
 * response body is decoded the same way, with its field 107 holding the slice response.
 * GetCumulateSHA1 reads the file in part-size slices and records the running SHA-1 after each one;
 * these entries travel in the request's optional cumulate field. LooksLikeRspBody lets a caller
 * test whether some bytes parse as a response body before decoding them.
 */
#include "kiv/upload/slice_wire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/os_error.h"
#include "kiv/proto/wire.h"
#include "platform/digest.h"

namespace kiv::upload {

namespace pb = kiv::proto;

// Each digest becomes one repeated bytes field 1, in list order.
std::string EncodeCumulateSHA1(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& e : list) out += pb::EncodeFieldBytes(1, e);
  return out;
}

// Field 1 is always the string "0"; field 6 is written only when a cumulate list is set, and the
// reserve before appending the slice data avoids a reallocation for a large slice.
std::string EncodeSliceUploadReq(const SliceReq& r) {
  std::string out = pb::EncodeFieldString(1, "0");
  out += pb::EncodeFieldString(2, r.ukey);
  out += pb::EncodeFieldVarint(3, r.first_offset);
  out += pb::EncodeFieldVarint(4, r.last_offset);
  out += pb::EncodeFieldBytes(5, r.slice_sha1);
  if (r.cumulate) out += pb::EncodeFieldBytes(6, EncodeCumulateSHA1(*r.cumulate));
  out.reserve(out.size() + r.data.size() + 16 + r.extend_info.size());
  out += pb::EncodeFieldBytes(7, r.data);
  out += pb::EncodeFieldVarint(100, static_cast<uint64_t>(r.extend_type));
  out += pb::EncodeFieldBytes(101, r.extend_info);
  return out;
}

// Field 1 is always 2; the signed appid is sent as an unsigned varint, and the slice request is
// nested as field 107.
std::string EncodeReqBody(int64_t appid, uint64_t seq, std::string_view slice_req) {
  std::string out = pb::EncodeFieldVarint(1, 2);
  out += pb::EncodeFieldVarint(2, static_cast<uint64_t>(appid));
  out += pb::EncodeFieldVarint(3, seq);
  out.reserve(out.size() + slice_req.size() + 8);
  out += pb::EncodeFieldBytes(107, slice_req);
  return out;
}

// The file hash comes back as raw bytes and is stored as lowercase hex; a progress field of any
// length other than 4 bytes leaves progress at its default.
SliceUploadRsp DecodeSliceUploadRsp(std::string_view bytes) {
  pb::ProtoFields f(bytes);
  SliceUploadRsp r;
  r.fileid = f.Bytes(1);
  r.file_sha1 = platform::HexLower(f.Bytes(2));
  r.bitmap = f.Bytes(5);
  if (std::string_view p = f.Bytes(6); p.size() == 4) {
    uint32_t bits = 0;
    // The loop runs from byte 3 down to byte 0, so byte 0 is least significant: bytes 01 00 00 00
    // give bits 1, and the bits are then copied unchanged into progress.
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(p[i]);
    std::memcpy(&r.progress, &bits, 4);
  }
  r.ukey = f.Bytes(7);
  r.extend_type = static_cast<int64_t>(f.Varint(100));
  r.extend_info = f.Bytes(101);
  return r;
}

RspBody DecodeRspBody(std::string_view bytes) {
  pb::ProtoFields f(bytes);
  RspBody r;
  // Truncating to 32 bits before the signed cast recovers a negative code sent as a 64-bit varint:
  // 0xFFFFFFFFFFFFFFFF becomes -1.
  r.retcode = static_cast<int32_t>(static_cast<uint32_t>(f.Varint(4)));
  r.retmsg = f.Bytes(5);
  r.retryable = f.Varint(6) != 0;
  r.retrytype = static_cast<int64_t>(f.Varint(7));
  r.retry_gap_ms = static_cast<int64_t>(f.Varint(8));
  // sur is filled only when field 107 is present.
  if (f.HasBytes(107)) r.sur = DecodeSliceUploadRsp(f.Bytes(107));
  return r;
}

// The bytes must parse without leftovers and carry at least one of the response body's fields; an
// empty message fails that test.
bool LooksLikeRspBody(std::string_view bytes) {
  pb::ProtoFields f(bytes);
  if (!f.clean()) return false;
  for (uint64_t n : {4, 5, 6, 7, 8, 107})
    if (f.Last(n)) return true;
  return false;
}

namespace {

core::Error Errno(const std::string& what, const std::string& path) {
  return core::OSErrorFromErrno(what, path);
}

// Closes the descriptor on every return path of GetCumulateSHA1.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes the five 32-bit state words, each least significant byte first, as 20 raw bytes; this is
// the intermediate chain state, not a finished digest.
std::string WordsLE(const std::array<uint32_t, 5>& w) {
  std::string out(20, '\0');
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((w[i] >> (8 * b)) & 0xFF);
  return out;
}

}  // namespace

core::Result<std::vector<std::string>> GetCumulateSHA1(const std::string& path, int64_t part_size) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return Errno("open", path);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return Errno("stat", path);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A slice is never longer than the file, whatever the grant says.
  const size_t part = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(part_size), size));
  std::string buf(part, '\0');
  platform::Sha1Chain sha;
  std::vector<std::string> list;
  uint64_t done = 0;
  while (done < size) {
    // Fill the whole buffer so that entries follow slice boundaries.
    size_t got = 0;
    bool eof = false;
    // Reads are retried after EINTR and stop early only at end of file.
    while (got < part) {
      ssize_t n = ::read(f.fd, buf.data() + got, part - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Errno("read", path);
      }
      if (n == 0) {
        eof = true;
        break;
      }
      got += static_cast<size_t>(n);
    }
    // Nothing read means the file ended before the size fstat reported.
    if (got == 0) break;
    sha.Update(std::string_view(buf.data(), got));
    done += got;
    // Entries before the end of the file hold the raw state words and the last one the final
    // digest: with 2.5 MiB and 1 MiB parts, the entries after 1 and 2 MiB are words and the one
    // after 2.5 MiB is Sum().
    list.push_back(done < size ? WordsLE(sha.Words()) : sha.Sum());
    if (eof) break;
  }
  return list;
}

}  // namespace kiv::upload
