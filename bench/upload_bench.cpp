// Slice-upload throughput and memory: a file (100 MiB unless told) sent to
// the loopback slice-upload stand-in with 128 KiB and 1 MiB slices, by 1
// and 4 tasks, beside a raw baseline in the same run: libcurl posting the
// same request bodies (a whole slice request envelope each, from memory) to
// the same stand-in over one kept connection, with nothing else to do.
//
//   build-bench/tests/bench_upload [MiB] [runs]
//
// Each upload runs in a child process of its own (the stand-in stays in
// this one), so its peak resident memory is its own. "idle" is the child's
// resident memory after loading the HTTP and crypto libraries, as a
// command has them loaded before it uploads; "peak" is its high-water mark
// at the end; the budget is 4 MiB + tasks x 2 x part size above idle.
// Throughputs, processor time (all threads of the upload, per MiB sent)
// and minor page faults are medians of the runs (3 unless told).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "channel/upload/slice_engine.h"
#include "channel/upload/slice_wire.h"
#include "fakes/scoped_env.h"
#include "fakes/slice_server.h"
#include "platform/digest.h"
#include "platform/http.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A "VmRSS:"-style line of /proc/self/status, in KiB.
long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
  return -1;
}

struct Outcome {
  bool ok = false;
  double seconds = 0;
  double cpu_seconds = 0;  // user + system, all threads
  long minor_faults = 0;
  long idle_kib = 0;
  long peak_kib = 0;
};

struct Usage {
  double cpu;
  long faults;
};

Usage SelfUsage() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {secs(ru.ru_utime) + secs(ru.ru_stime), ru.ru_minflt};
}

// One upload in a child process; the stand-in keeps serving from here.
Outcome UploadInChild(const std::string& path, int64_t part, int workers, int port) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    platform::HttpGlobalInit();
    (void)platform::SHA1("warm");
    Outcome o;
    o.idle_kib = StatusKiB("VmRSS:");
    channel::upload::SliceParams p;
    p.file_path = path;
    p.ukey = "bench";
    p.part_size = part;
    p.max_workers = workers;
    p.upload_addrs = {{"127.0.0.1", port}};
    const Usage u0 = SelfUsage();
    auto t0 = std::chrono::steady_clock::now();
    auto res = channel::upload::HttpSliceUpload(p);
    o.seconds = Seconds(std::chrono::steady_clock::now() - t0);
    const Usage u1 = SelfUsage();
    o.cpu_seconds = u1.cpu - u0.cpu;
    o.minor_faults = u1.faults - u0.faults;
    o.ok = res.ok;
    if (!res.ok) std::fprintf(stderr, "upload failed: %s\n", res.error.c_str());
    o.peak_kib = StatusKiB("VmHWM:");
    (void)!::write(fds[1], &o, sizeof o);
    ::_exit(0);
  }
  ::close(fds[1]);
  Outcome o;
  if (pid < 0 || ::read(fds[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) o = {};
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return o;
}

// libcurl posting `count` copies of the body, one handle and connection;
// the headers are the uploader's (no "Expect: 100-continue" round trip).
double RawSeconds(const std::string& body_file, int64_t count, int port, bool* ok) {
  std::ifstream in(body_file, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  headers = curl_slist_append(headers, "Content-Type: application/protobuf");
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/sliceupload";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char*, size_t n, size_t m, void*) { return n * m; });
  *ok = true;
  auto t0 = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < count && *ok; ++i) {
    long status = 0;
    *ok = curl_easy_perform(h) == CURLE_OK && curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
          status == 200;
  }
  double s = Seconds(std::chrono::steady_clock::now() - t0);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 100;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int64_t size = mib << 20;
  for (const char* n : {"HTTP_PROXY", "http_proxy"}) unsetenv(n);

  fakes::TempFolder dir;
  const std::string path = dir.Join("upload.bin");
  {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 7));
    for (int64_t i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  std::printf("file: %lld MiB, %d run(s) each\n", static_cast<long long>(mib), runs);

  for (int64_t part : {int64_t{131072}, int64_t{1} << 20}) {
    const int64_t slices = (size + part - 1) / part;
    // The raw body: a whole request envelope for one later slice.
    const std::string body_file = dir.Join("body.bin");
    {
      std::string data(static_cast<size_t>(part), 'r');
      channel::upload::SliceReq r;
      r.ukey = "bench";
      r.first_offset = static_cast<uint64_t>(part);
      r.last_offset = r.first_offset + data.size() - 1;
      r.slice_sha1 = platform::SHA1(data);
      r.data = data;
      std::ofstream out(body_file, std::ios::binary);
      std::string body = channel::upload::EncodeReqBody(0, 1, channel::upload::EncodeSliceUploadReq(r));
      out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    std::vector<double> raw, up[2], cpu[2], faults[2];
    bool all_ok = true;
    long idle[2] = {0, 0}, peak[2] = {0, 0};
    for (int run = 0; run < runs; ++run) {
      {
        fakes::SliceServer srv(part, slices);
        srv.KeepData(false);
        bool ok = false;
        double s = RawSeconds(body_file, slices, srv.Port(), &ok);
        all_ok = all_ok && ok && srv.Requests().size() == static_cast<size_t>(slices);
        raw.push_back(static_cast<double>(size) / s / 1e6);
      }
      for (int w = 0; w < 2; ++w) {
        fakes::SliceServer srv(part, slices);
        srv.KeepData(false);
        Outcome o = UploadInChild(path, part, w == 0 ? 1 : 4, srv.Port());
        // A slice may arrive twice (libcurl sends it again by itself when the
        // server closed a kept connection); fewer requests than slices is a fault.
        const size_t sent = srv.Requests().size();
        if (sent > static_cast<size_t>(slices))
          std::fprintf(stderr, "  (%zu slice(s) sent again on a new connection)\n", sent - slices);
        all_ok = all_ok && o.ok && sent >= static_cast<size_t>(slices);
        up[w].push_back(o.seconds > 0 ? static_cast<double>(size) / o.seconds / 1e6 : 0);
        cpu[w].push_back(o.cpu_seconds * 1e3 / static_cast<double>(mib));
        faults[w].push_back(static_cast<double>(o.minor_faults));
        idle[w] = std::max(idle[w], o.idle_kib);
        peak[w] = std::max(peak[w], o.peak_kib);
      }
    }
    const double raw_mbs = Median(raw);
    std::printf("part %lld KiB, %lld slices%s\n", static_cast<long long>(part >> 10), static_cast<long long>(slices),
                all_ok ? "" : "  (SOME RUNS FAILED)");
    std::printf("  raw libcurl       %8.1f MB/s\n", raw_mbs);
    for (int w = 0; w < 2; ++w) {
      const int tasks = w == 0 ? 1 : 4;
      const double mbs = Median(up[w]);
      const long budget = 4096 + tasks * 2 * (part >> 10);
      std::printf(
          "  slice upload, %d   %8.1f MB/s  %.2f of raw; cpu %.2f ms/MiB, %.0f minor faults; "
          "idle %ld KiB, peak %ld KiB, +%ld KiB (budget +%ld)\n",
          tasks, mbs, raw_mbs > 0 ? mbs / raw_mbs : 0, Median(cpu[w]), Median(faults[w]), idle[w], peak[w],
          peak[w] - idle[w], budget);
    }
    std::fflush(stdout);
  }
  return 0;
}
