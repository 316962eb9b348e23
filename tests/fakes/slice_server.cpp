#include "fakes/slice_server.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "fakes/loopback.h"

namespace fakes {
namespace {

// A protobuf reader of the stand-in's own.
struct Reader {
  std::string_view d;
  size_t p = 0;
  bool ok = true;
  // Decodes a base-128 varint, low group first: bytes 0x96 0x01 give 0x16 | 1 << 7 = 150. Groups
  // past bit 63 are read but dropped, so an overlong varint never shifts out of range.
  uint64_t Var() {
    uint64_t v = 0;
    for (int s = 0; p < d.size(); s += 7) {
      auto b = static_cast<unsigned char>(d[p++]);
      if (s < 64) v |= uint64_t(b & 0x7f) << s;
      if (!(b & 0x80)) return v;
    }
    // Reached only when the input ends while the last byte read still had its continuation bit
    // set.
    ok = false;
    return v;
  }
  // Calls f(field, wire, varint, bytes) for each field.
  template <class F>
  void Each(F f) {
    while (ok && p < d.size()) {
      uint64_t key = Var();
      // Only wire types 0 and 2 are handled; any other type, or a length longer than the bytes
      // left, ends the walk quietly and leaves the later fields unread.
      int wt = int(key & 7);
      if (wt == 0) {
        uint64_t v = Var();
        f(key >> 3, wt, v, std::string_view());
      } else if (wt == 2) {
        uint64_t n = Var();
        // p never passes d.size() here, so this subtraction cannot wrap, and a huge n is rejected
        // without computing p + n.
        if (n > d.size() - p) return;
        f(key >> 3, wt, 0, d.substr(p, n));
        p += n;
      } else {
        return;
      }
    }
  }
};

// Writes v the same way Reader::Var reads it, seven bits at a time: 300 becomes 0xAC 0x02.
std::string Var(uint64_t v) {
  std::string o;
  while (v >= 0x80) {
    o += char((v & 0x7f) | 0x80);
    v >>= 7;
  }
  o += char(v);
  return o;
}
// The key is the field number shifted left by three plus the wire type, so FB(1, "ab") gives 0x0A
// 0x02 'a' 'b'.
std::string FV(uint64_t f, uint64_t v) { return Var(f << 3) + Var(v); }
std::string FB(uint64_t f, std::string_view b) { return Var(f << 3 | 2) + Var(b.size()) + std::string(b); }

}  // namespace

struct SliceServer::Impl {
  // part turns a slice's first offset into its index; count fixes the bitmap length and the valid
  // index range.
  int64_t part, count;
  LoopbackServer http;
  mutable std::mutex mu;
  std::function<SliceReply(const SliceRequest&)> script;
  bool keep = true;
  std::vector<SliceRequest> requests;
  std::vector<bool> received;
  std::map<int64_t, std::string> stored;
  std::map<int64_t, int> attempts;
  // in_flight changes outside mu, while max_in_flight is only read and written under it.
  std::atomic<int> in_flight{0};
  int max_in_flight = 0;

  // Caller must hold mu. Packs received MSB first: with count 10 and slices 0 and 9 received, the
  // result is 0x80 0x40.
  std::string BitmapLocked() const {
    std::string b((count + 7) / 8, '\0');
    for (int64_t k = 0; k < count; ++k)
      if (received[k]) b[k / 8] = char(uint8_t(b[k / 8]) | (0x80 >> (k % 8)));
    return b;
  }

  SliceRequest Decode(const httplib::Request& req) {
    SliceRequest r;
    std::string slice;
    Reader env{req.body};
    // Wire types are not compared with the expected ones, so a field sent with the other type
    // yields an empty view or a zero value.
    env.Each([&](uint64_t f, int, uint64_t v, std::string_view b) {
      if (f == 1) r.type = v;
      if (f == 2) r.appid = v;
      if (f == 3) r.seq = v;
      if (f == 107) slice = std::string(b);
    });
    // When an earlier field repeats, the last value wins, but each field-6 entry is appended to
    // cumulate.
    Reader s{slice};
    s.Each([&](uint64_t f, int wt, uint64_t v, std::string_view b) {
      switch (f) {
        case 1:
          r.file_tag = b;
          break;
        case 2:
          r.ukey = b;
          break;
        case 3:
          r.first = v, r.has_first = true;
          break;
        case 4:
          r.last = v, r.has_last = true;
          break;
        case 5:
          r.sha1 = b;
          break;
        case 6: {
          // Field 6 marks an init request even when it holds no entries.
          r.init = true;
          Reader c{b};
          c.Each([&](uint64_t cf, int, uint64_t, std::string_view e) {
            if (cf == 1) r.cumulate.emplace_back(e);
          });
          break;
        }
        case 7:
          r.data = b;
          break;
        case 100:
          r.extend_type = v;
          break;
        case 101:
          r.extend_info = b, r.has_extend_info = true;
          break;
      }
      (void)wt;
    });
    // With part 64, a slice whose first is 128 gets index 2; a part of zero or less puts every
    // slice at index 0.
    r.index = part > 0 ? int64_t(r.first / uint64_t(part)) : 0;
    r.content_type = req.get_header_value("Content-Type");
    r.has_expect = req.has_header("Expect");
    return r;
  }
};

SliceServer::SliceServer(int64_t part_size, int64_t slice_count) : impl_(std::make_unique<Impl>()) {
  impl_->part = part_size;
  impl_->count = slice_count;
  impl_->received.assign(slice_count, false);
  Impl* im = impl_.get();
  im->http.server.Post("/sliceupload", [im](const httplib::Request& req, httplib::Response& res) {
    // Raised before decoding and lowered after the body is set, so the number counts this request
    // and every handler running alongside it.
    int now = ++im->in_flight;
    SliceRequest r = im->Decode(req);
    r.in_flight = now;
    std::function<SliceReply(const SliceRequest&)> script;
    {
      std::lock_guard<std::mutex> l(im->mu);
      im->max_in_flight = std::max(im->max_in_flight, now);
      // Init requests get no attempt number, so the first data request for slice k gets 1 and each
      // retry adds one.
      if (!r.init) r.attempt = ++im->attempts[r.index];
      script = im->script;
    }
    // With no script the default reply is used: status 200, slice stored, bitmap included.
    SliceReply a = script ? script(r) : SliceReply{};
    // The delay runs before the slice is marked, so requests answered meanwhile do not see it in
    // their bitmap.
    if (a.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
    std::string bitmap;
    {
      std::lock_guard<std::mutex> l(im->mu);
      // A slice whose index falls outside 0..count-1 is still recorded but is never marked or
      // stored.
      if (a.store && r.index >= 0 && r.index < im->count) {
        im->received[r.index] = true;
        if (im->keep) im->stored[r.index] = r.data;
      }
      // Taken after this slice is marked, so the reply's bitmap already includes it.
      bitmap = im->BitmapLocked();
      if (im->keep) {
        r.raw = req.body;
      } else {
        std::string().swap(r.data);  // frees the slice, not only its length
      }
      im->requests.push_back(std::move(r));
    }
    res.status = a.status;
    // An empty body takes precedence over raw_body, which takes precedence over the encoded reply.
    std::string body = a.empty_body ? "" : !a.raw_body.empty() ? a.raw_body : EncodeReply(a, bitmap);
    res.set_content(body, "application/protobuf");
    --im->in_flight;
  });
  // Keep connections open and send replies at once, as a real server would.
  impl_->http.server.set_keep_alive_max_count(100000);
  impl_->http.server.set_tcp_nodelay(true);
  impl_->http.Start();
}

SliceServer::~SliceServer() { impl_->http.Stop(); }

int SliceServer::Port() const { return impl_->http.port(); }

void SliceServer::SetScript(std::function<SliceReply(const SliceRequest&)> script) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->script = std::move(script);
}

void SliceServer::KeepData(bool keep) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->keep = keep;
}

std::vector<SliceRequest> SliceServer::Requests() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->requests;
}

int SliceServer::MaxInFlight() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->max_in_flight;
}

// Each stored slice goes at index * part, and out grows to cover it. Gaps become zero bytes, and
// the result ends where the furthest slice ends: with part 4 and only slice 1 stored, the result
// is four zero bytes followed by that slice.
std::string SliceServer::Assembled() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  std::string out;
  for (const auto& [k, v] : impl_->stored) {
    size_t off = size_t(k * impl_->part);
    if (out.size() < off + v.size()) out.resize(off + v.size());
    out.replace(off, v.size(), v);
  }
  return out;
}

std::string SliceServer::Bitmap() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->BitmapLocked();
}

std::string SliceServer::EncodeReply(const SliceReply& r, const std::string& bitmap) {
  // fileid, file_sha1 and extend_info are written even when empty, so the inner reply always has
  // fields 1, 2 and 101.
  std::string sur = FB(1, r.fileid) + FB(2, r.file_sha1);
  if (r.with_bitmap && !bitmap.empty()) sur += FB(5, bitmap);
  sur += FB(101, r.extend_info);
  std::string out;
  // The outer fields appear only when set, so a default reply's envelope carries field 107 alone.
  if (r.retcode) out += FV(4, uint64_t(r.retcode));
  if (!r.retmsg.empty()) out += FB(5, r.retmsg);
  if (r.retryable) out += FV(6, 1);
  if (r.retrytype) out += FV(7, uint64_t(r.retrytype));
  out += FB(107, sur);
  return out;
}

}  // namespace fakes
