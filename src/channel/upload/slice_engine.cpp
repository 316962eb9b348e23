#include "channel/upload/slice_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "channel/upload/slice_wire.h"
#include "core/base64.h"
#include "core/os_error.h"
#include "platform/digest.h"
#include "platform/http_client.h"

namespace channel::upload {
namespace {

constexpr int64_t kDefaultPartSize = 131072;
constexpr int64_t kDefaultWorkers = 4;
constexpr int kMaxInits = 3;
constexpr int kInitAttempts = 3;
constexpr int kSliceAttempts = 3;
constexpr int kMaxHoleRounds = 10;
constexpr int kFailuresPerAddr = 3;
constexpr std::chrono::milliseconds kRequestTimeout{30000};

core::Error Errno(const std::string& op, const std::string& path) { return core::OSErrorFromErrno(op, path); }

// What one task keeps across the slices it sends: the slice's bytes (read
// once, hashed and copied into the request from here) and the request
// body. Allocated on first use and never zero-filled; each task holds at
// most a slice and a request, so an upload holds tasks x 2 x part size.
struct TaskBuffers {
  std::unique_ptr<char[]> slice;
  std::string request;
};

// Opens the file, reads slice `idx` at its offset into `buf` (room for a
// whole slice), closes the file.
core::Result<std::string_view> ReadSlice(const std::string& path, int64_t idx, int64_t part, uint64_t size, char* buf) {
  const uint64_t off = static_cast<uint64_t>(idx) * static_cast<uint64_t>(part);
  const size_t len = static_cast<size_t>(std::min<uint64_t>(part, size - off));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errno("open", path);
  size_t got = 0;
  while (got < len) {
    ssize_t n = ::pread(fd, buf + got, len - got, static_cast<off_t>(off + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      core::Error e = Errno("read", path);
      ::close(fd);
      return e;
    }
    if (n == 0) {
      ::close(fd);
      return core::Error::Plain("read " + path + ": unexpected end of file");
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return std::string_view(buf, len);
}

RspBody Synthetic(std::string msg) {
  RspBody r;
  r.retcode = -1;
  r.retmsg = std::move(msg);
  r.retryable = true;
  r.retrytype = kRetryTypeNone;
  return r;
}

// One upload's request counter, consecutive failure count and address,
// under one lock.
class SharedState {
 public:
  explicit SharedState(const std::vector<Addr>& addrs) : addrs_(addrs) {}
  uint64_t NextSeq() {
    std::lock_guard<std::mutex> l(mu_);
    return ++seq_;
  }
  Addr CurrentAddr() {
    std::lock_guard<std::mutex> l(mu_);
    return addrs_[idx_ % addrs_.size()];
  }
  void MarkFailure() {
    std::lock_guard<std::mutex> l(mu_);
    if (++failures_ >= kFailuresPerAddr) {
      idx_ = (idx_ + 1) % addrs_.size();
      failures_ = 0;
    }
  }
  void MarkSuccess() {
    std::lock_guard<std::mutex> l(mu_);
    failures_ = 0;
  }

 private:
  std::mutex mu_;
  const std::vector<Addr>& addrs_;
  uint64_t seq_ = 0;
  int failures_ = 0;
  size_t idx_ = 0;
};

struct RoundOutcome {
  std::string failure;
  bool restart = false;
  std::string bitmap, file_id, file_sha1, extend_info;
};

class Upload {
 public:
  Upload(const SliceParams& p, uint64_t size, int64_t part, std::vector<std::string> cumulate, std::string ext_info)
      : p_(p),
        size_(size),
        part_(part),
        count_(static_cast<int64_t>((size + part - 1) / part)),
        cumulate_(std::move(cumulate)),
        ext_info_(std::move(ext_info)),
        workers_(p.max_workers < 1 ? kDefaultWorkers : p.max_workers),
        state_(p.upload_addrs),
        task_bufs_(1) {}

  SliceUploadResult Run();

 private:
  RspBody SendSlice(int64_t idx, bool init, TaskBuffers& buf);
  RspBody SendSliceWithRetry(int64_t idx, TaskBuffers& buf);
  RoundOutcome RunHoleRound(const std::vector<int64_t>& set);
  core::Result<std::string> Post(const Addr& a, std::string* body);

  const SliceParams& p_;
  const uint64_t size_;
  const int64_t part_;
  const int64_t count_;
  const std::vector<std::string> cumulate_;
  const std::string ext_info_;
  const int64_t workers_;
  SharedState state_;
  // Keeps its connections open between requests. When the server has
  // closed a kept connection, libcurl sends the request once more on a new
  // one by itself, so a slice may reach the server twice: the same bytes
  // at the same offset, which is harmless.
  platform::HttpClient http_;
  std::vector<TaskBuffers> task_bufs_;  // one per task; [0] also sends the init slice
};

// Sends the request in *body; the buffer comes back to *body afterwards
// (its content unspecified), so the task can reuse it.
core::Result<std::string> Upload::Post(const Addr& a, std::string* body) {
  platform::HttpRequest req;
  req.method = "POST";
  req.url = "http://" + a.host + ":" + std::to_string(a.port) + "/sliceupload";
  req.headers = {{"Content-Type", "application/protobuf"}};
  req.body.swap(*body);
  req.timeout = kRequestTimeout;
  auto res = http_.Do(req);
  body->swap(req.body);
  if (!res.ok()) return res.error();
  // A gateway's error page (or nothing) under a failing status is no
  // answer of the upload server: count it as a failed request, so that it
  // can never pass for a finished upload.
  if ((res->status < 200 || res->status > 299) && !LooksLikeRspBody(res->body))
    return core::Error::Plain("unexpected HTTP status " + std::to_string(res->status));
  return std::move(res->body);
}

RspBody Upload::SendSlice(int64_t idx, bool init, TaskBuffers& buf) {
  if (!buf.slice)
    buf.slice = std::make_unique_for_overwrite<char[]>(
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(part_), size_)));
  auto data = ReadSlice(p_.file_path, idx, part_, size_, buf.slice.get());
  if (!data.ok()) return Synthetic(data.error().message());
  SliceReq r;
  r.ukey = p_.ukey;
  r.first_offset = static_cast<uint64_t>(idx) * static_cast<uint64_t>(part_);
  r.last_offset = r.first_offset + data->size() - 1;
  r.slice_sha1 = platform::SHA1(*data);
  r.data = *data;
  if (init) {
    r.cumulate = &cumulate_;
    r.extend_type = p_.extend_type;
    r.extend_info = ext_info_;
  }
  WriteReqBody(&buf.request, p_.appid, state_.NextSeq(), r);
  const Addr addr = state_.CurrentAddr();
  auto reply = Post(addr, &buf.request);
  if (!reply.ok()) {
    state_.MarkFailure();
    return Synthetic("[" + addr.host + ":" + std::to_string(addr.port) + "] " + reply.error().message());
  }
  state_.MarkSuccess();
  RspBody rsp = DecodeRspBody(*reply);
  if (rsp.retcode == 0 && p_.on_progress) p_.on_progress(data->size());
  return rsp;
}

RspBody Upload::SendSliceWithRetry(int64_t idx, TaskBuffers& buf) {
  RspBody rsp;
  for (int i = 0; i < kSliceAttempts; ++i) {
    rsp = SendSlice(idx, false, buf);
    if (rsp.retcode == 0 || rsp.retrytype == kRetryTypeRestart || rsp.retrytype == kRetryTypeNone) break;
  }
  return rsp;
}

RoundOutcome Upload::RunHoleRound(const std::vector<int64_t>& set) {
  struct SliceRsp {
    int64_t idx;
    RspBody rsp;
  };
  std::vector<SliceRsp> results;  // in the order the tasks finished
  results.reserve(set.size());
  std::mutex mu;
  std::atomic<size_t> next{0};
  // At most `workers_` tasks at once; slices start in the order of the set.
  auto worker = [&](TaskBuffers& buf) {
    for (size_t i; (i = next.fetch_add(1)) < set.size();) {
      RspBody rsp = SendSliceWithRetry(set[i], buf);
      std::lock_guard<std::mutex> l(mu);
      results.push_back({set[i], std::move(rsp)});
    }
  };
  const size_t n = std::min<size_t>(static_cast<size_t>(workers_), set.size());
  if (task_bufs_.size() < n) task_bufs_.resize(n);
  std::vector<std::thread> pool;
  for (size_t i = 1; i < n; ++i) pool.emplace_back(worker, std::ref(task_bufs_[i]));
  worker(task_bufs_[0]);
  for (auto& t : pool) t.join();

  RoundOutcome out;
  for (const auto& [idx, rsp] : results) {
    if (rsp.retrytype == kRetryTypeRestart) {
      out.restart = true;
    } else if (rsp.retrytype != kRetryTypeNone || rsp.retcode == 0) {
      if (rsp.sur.bitmap.empty()) continue;
      out.bitmap = rsp.sur.bitmap;
      if (!rsp.sur.fileid.empty()) out.file_id = rsp.sur.fileid;
      if (!rsp.sur.file_sha1.empty()) out.file_sha1 = rsp.sur.file_sha1;
      if (!rsp.sur.extend_info.empty()) out.extend_info = rsp.sur.extend_info;
    } else {
      out.failure =
          "slice " + std::to_string(idx) + " failed: retcode=" + std::to_string(rsp.retcode) + " " + rsp.retmsg;
    }
  }
  return out;
}

SliceUploadResult Fail(std::string msg) {
  SliceUploadResult r;
  r.error = std::move(msg);
  return r;
}

SliceUploadResult Upload::Run() {
  std::string bitmap, file_id, file_sha1, extend_info;
  for (int inits = 0;;) {
    if (inits >= kMaxInits) return Fail("exceeded max reinit attempts");
    ++inits;
    RspBody a;
    for (int i = 0; i < kInitAttempts; ++i) {
      a = SendSlice(0, true, task_bufs_[0]);
      if (a.retcode == 0 || a.retrytype == kRetryTypeRestart || !a.retryable) break;
    }
    if (a.retcode != 0) {
      if (a.retrytype == kRetryTypeRestart && inits < kMaxInits) continue;
      return Fail("init slice failed: " + a.retmsg);
    }
    bitmap = a.sur.bitmap;
    file_id = a.sur.fileid;
    file_sha1 = a.sur.file_sha1;
    extend_info = a.sur.extend_info;

    std::vector<int64_t> holes = ParseBitmap(bitmap, count_);
    bool restart = false;
    for (int round = 0; !holes.empty(); ++round) {
      if (round >= kMaxHoleRounds) return Fail("exceeded max hole rounds");
      std::vector<int64_t> set;
      for (int64_t h : holes)
        if (h != 0) set.push_back(h);
      if (set.empty()) set = holes;
      RoundOutcome r = RunHoleRound(set);
      if (!r.failure.empty()) return Fail(r.failure);
      if (r.restart) {
        restart = true;
        break;
      }
      if (!r.bitmap.empty()) {
        bitmap = r.bitmap;
        if (!r.file_id.empty()) file_id = r.file_id;
        if (!r.file_sha1.empty()) file_sha1 = r.file_sha1;
        if (!r.extend_info.empty()) extend_info = r.extend_info;
      }
      holes = ParseBitmap(bitmap, count_);
    }
    if (restart) continue;
    SliceUploadResult ok;
    ok.ok = true;
    ok.file_id = file_id;
    ok.file_sha1 = file_sha1;
    ok.extend_info = core::Base64Encode(extend_info);
    return ok;
  }
}

}  // namespace

std::vector<int64_t> ParseBitmap(const std::string& bitmap, int64_t slice_count) {
  std::vector<int64_t> holes;
  for (size_t byte = 0; byte < bitmap.size(); ++byte) {
    const auto b = static_cast<unsigned char>(bitmap[byte]);
    for (int bit = 0; bit < 8; ++bit) {
      const int64_t k = static_cast<int64_t>(byte) * 8 + bit;
      if (k >= slice_count) return holes;
      if ((b & (0x80 >> bit)) == 0) holes.push_back(k);
    }
  }
  return holes;
}

SliceUploadResult HttpSliceUpload(const SliceParams& p) {
  if (p.upload_addrs.empty()) return Fail("no upload addrs");
  std::string ext_info = core::Base64Decode(p.extend_info).value_or("");
  struct stat st {};
  if (::stat(p.file_path.c_str(), &st) != 0) return Fail("stat file: " + Errno("stat", p.file_path).message());
  if (st.st_size == 0) return Fail("file is empty");
  const int64_t part = p.part_size < 1 ? kDefaultPartSize : p.part_size;
  auto cumulate = GetCumulateSHA1(p.file_path, part);
  if (!cumulate.ok()) return Fail("cumulate sha1: " + cumulate.error().message());
  Upload up(p, static_cast<uint64_t>(st.st_size), part, std::move(*cumulate), std::move(ext_info));
  return up.Run();
}

}  // namespace channel::upload
