/*
 * Encodes slice-upload requests and decodes the servers' replies as protobuf wire fields, and
 * builds the cumulative SHA-1 list for the init request. Each encoder pairs a size function with
 * an append function over the same fields, so the output is reserved once before it is appended.
 * WriteReqBody fills a task's reused buffer with the envelope head and then the slice request. A
 * reply's envelope carries the return code and retry hints, with the inner slice-upload reply in
 * field 107.
 */
#include "channel/upload/slice_wire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "channel/proto/wire.h"
#include "core/os_error.h"
#include "platform/digest.h"

namespace channel::upload {

namespace pb = channel::proto;

namespace {

// The entries' total length, which is the payload length of field 6 in the init request.
size_t CumulateSize(const std::vector<std::string>& list) {
  size_t n = 0;
  for (const auto& e : list) n += pb::FieldBytesSize(1, e.size());
  return n;
}

void AppendCumulate(std::string* out, const std::vector<std::string>& list) {
  for (const auto& e : list) pb::AppendFieldBytes(out, 1, e);
}

// Counts the fields AppendSliceUploadReq writes; field 1 is the one-byte "0". WriteReqBody also
// writes this value as the length of envelope field 107, so the two functions must agree.
size_t SliceUploadReqSize(const SliceReq& r) {
  size_t n = pb::FieldBytesSize(1, 1) + pb::FieldBytesSize(2, r.ukey.size()) + pb::FieldVarintSize(3, r.first_offset) +
             pb::FieldVarintSize(4, r.last_offset) + pb::FieldBytesSize(5, r.slice_sha1.size());
  if (r.cumulate) n += pb::FieldBytesSize(6, CumulateSize(*r.cumulate));
  return n + pb::FieldBytesSize(7, r.data.size()) + pb::FieldVarintSize(100, static_cast<uint64_t>(r.extend_type)) +
         pb::FieldBytesSize(101, r.extend_info.size());
}

// Field 6's header is written by hand and its entries are appended straight after it, so the list
// is never built as a separate string.
void AppendSliceUploadReq(std::string* out, const SliceReq& r) {
  pb::AppendFieldBytes(out, 1, "0");
  pb::AppendFieldBytes(out, 2, r.ukey);
  pb::AppendFieldVarint(out, 3, r.first_offset);
  pb::AppendFieldVarint(out, 4, r.last_offset);
  pb::AppendFieldBytes(out, 5, r.slice_sha1);
  if (r.cumulate) {
    if (const size_t n = CumulateSize(*r.cumulate); n > 0) {
      pb::AppendFieldHeader(out, 6, n);
      AppendCumulate(out, *r.cumulate);
    }
  }
  pb::AppendFieldBytes(out, 7, r.data);
  pb::AppendFieldVarint(out, 100, static_cast<uint64_t>(r.extend_type));
  pb::AppendFieldBytes(out, 101, r.extend_info);
}

// The whole envelope around a slice request of `slice_len` bytes.
size_t ReqBodySize(int64_t appid, uint64_t seq, size_t slice_len) {
  return pb::FieldVarintSize(1, 2) + pb::FieldVarintSize(2, static_cast<uint64_t>(appid)) +
         pb::FieldVarintSize(3, seq) + pb::FieldBytesSize(107, slice_len);
}

// The envelope up to the first byte of the slice request.
void AppendReqBodyHead(std::string* out, int64_t appid, uint64_t seq, size_t slice_len) {
  pb::AppendFieldVarint(out, 1, 2);
  pb::AppendFieldVarint(out, 2, static_cast<uint64_t>(appid));
  pb::AppendFieldVarint(out, 3, seq);
  if (slice_len > 0) pb::AppendFieldHeader(out, 107, slice_len);
}

}  // namespace

std::string EncodeCumulateSHA1(const std::vector<std::string>& list) {
  std::string out;
  out.reserve(CumulateSize(list));
  AppendCumulate(&out, list);
  return out;
}

std::string EncodeSliceUploadReq(const SliceReq& r) {
  std::string out;
  out.reserve(SliceUploadReqSize(r));
  AppendSliceUploadReq(&out, r);
  return out;
}

std::string EncodeReqBody(int64_t appid, uint64_t seq, std::string_view slice_req) {
  std::string out;
  out.reserve(ReqBodySize(appid, seq, slice_req.size()));
  AppendReqBodyHead(&out, appid, seq, slice_req.size());
  out.append(slice_req);
  return out;
}

// clear() keeps the capacity, so a task's later slices reuse the buffer and allocate only when a
// request outgrows it.
void WriteReqBody(std::string* out, int64_t appid, uint64_t seq, const SliceReq& r) {
  const size_t inner = SliceUploadReqSize(r);
  const size_t total = ReqBodySize(appid, seq, inner);
  out->clear();
  if (out->capacity() < total) {
    // A fresh buffer of the size asked for (growing the old one could
    // double it). The headroom covers the few bytes by which later requests
    // of a task can be longer (sequence number, offsets).
    std::string().swap(*out);
    out->reserve(total + kReqBodyHeadroom);
  }
  AppendReqBodyHead(out, appid, seq, inner);
  AppendSliceUploadReq(out, r);
}

// The SHA-1 field becomes lower-case hex. Field 6 is used only when it is exactly 4 bytes long;
// otherwise progress keeps its default.
SliceUploadRsp DecodeSliceUploadRsp(std::string_view bytes) {
  pb::ProtoFields f(bytes);
  SliceUploadRsp r;
  r.fileid = f.Bytes(1);
  r.file_sha1 = platform::HexLower(f.Bytes(2));
  r.bitmap = f.Bytes(5);
  if (std::string_view p = f.Bytes(6); p.size() == 4) {
    uint32_t bits = 0;
    // Reads the bytes least significant first: 00 00 80 3F gives the bit pattern 0x3F800000.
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
  // A negative code sent as a 64-bit varint keeps its low 32 bits. For example, 0xFFFFFFFFFFFFFFFF
  // becomes 0xFFFFFFFF, which is -1.
  r.retcode = static_cast<int32_t>(static_cast<uint32_t>(f.Varint(4)));
  r.retmsg = f.Bytes(5);
  r.retryable = f.Varint(6) != 0;
  r.retrytype = static_cast<int64_t>(f.Varint(7));
  r.retry_gap_ms = static_cast<int64_t>(f.Varint(8));
  if (f.HasBytes(107)) r.sur = DecodeSliceUploadRsp(f.Bytes(107));
  return r;
}

// True only when the bytes parse without error as wire fields and hold at least one of the
// envelope's reply fields.
bool LooksLikeRspBody(std::string_view bytes) {
  pb::ProtoFields f(bytes);
  if (!f.clean()) return false;
  for (uint64_t n : {4, 5, 6, 7, 8, 107})
    if (f.Last(n)) return true;
  return false;
}

namespace {

core::Error Errno(const std::string& what, const std::string& path) { return core::OSErrorFromErrno(what, path); }

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Five 32-bit words, each least significant byte first, making 20 bytes. For example, 0x01020304
// becomes 04 03 02 01.
std::string WordsLE(const std::array<uint32_t, 5>& w) {
  std::string out(20, '\0');
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((w[i] >> (8 * b)) & 0xFF);
  return out;
}

}  // namespace

// Each slice gets one entry: the running SHA-1 state after all bytes so far, or the final digest
// after the last slice. A 300000-byte file with 131072-byte parts gives states at 131072 and
// 262144, then the digest at 300000.
core::Result<std::vector<std::string>> GetCumulateSHA1(const std::string& path, int64_t part_size) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return Errno("open", path);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return Errno("stat", path);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A slice is never longer than the file, whatever the grant says.
  const size_t part = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(part_size), size));
  auto buf = std::make_unique_for_overwrite<char[]>(part);
  platform::Sha1Chain sha;
  std::vector<std::string> list;
  uint64_t done = 0;
  while (done < size) {
    // Fill the whole buffer so that entries follow slice boundaries.
    size_t got = 0;
    bool eof = false;
    while (got < part) {
      ssize_t n = ::read(f.fd, buf.get() + got, part - got);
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
    if (got == 0) break;
    sha.Update(std::string_view(buf.get(), got));
    done += got;
    list.push_back(done < size ? WordsLE(sha.Words()) : sha.Sum());
    if (eof) break;
  }
  return list;
}

}  // namespace channel::upload
