// Slice-upload throughput: a 100 MiB file sent to the loopback slice-upload
// stand-in with 1 and 4 tasks, beside one raw HTTP POST of the same file
// with curl to the same server, and the process's peak memory.
//
//   build-test/tests/bench_upload [MiB]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fakes/scoped_env.h"
#include "fakes/slice_server.h"
#include "kiv/upload/slice_engine.h"
#include "platform/process.h"

namespace {

long PeakKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 100;
  const int64_t size = mib << 20;
  const int64_t part = 131072;
  const int64_t slices = (size + part - 1) / part;
  for (const char* n : {"HTTP_PROXY", "http_proxy"}) unsetenv(n);

  fakes::TempFolder dir;
  const std::string path = dir.Join("upload.bin");
  {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 7));
    for (int64_t i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  const long base_kib = PeakKiB();
  std::printf("file: %lld MiB, part size %lld, %lld slices; peak memory before uploads: %ld KiB\n",
              static_cast<long long>(mib), static_cast<long long>(part),
              static_cast<long long>(slices), base_kib);

  // Raw: one POST of the whole file with the curl program.
  {
    fakes::SliceServer srv(part, slices);
    srv.KeepData(false);
    platform::ProcessOptions o;
    o.argv = {"curl", "-s", "-o", "/dev/null", "-H", "Expect:", "-H",
              "Content-Type: application/octet-stream", "--data-binary", "@" + path,
              "http://127.0.0.1:" + std::to_string(srv.Port()) + "/sliceupload"};
    o.out = platform::StreamMode::Discard;
    auto t0 = std::chrono::steady_clock::now();
    auto r = platform::RunProcess(o);
    double s = Seconds(std::chrono::steady_clock::now() - t0);
    std::printf("raw curl POST:   %8.1f MB/s (%s)\n", size / s / 1e6,
                r.ok() && r->Succeeded() ? "ok" : "failed");
  }

  for (int workers : {1, 4}) {
    fakes::SliceServer srv(part, slices);
    srv.KeepData(false);
    kiv::upload::SliceParams p;
    p.file_path = path;
    p.ukey = "bench";
    p.part_size = part;
    p.max_workers = workers;
    p.upload_addrs = {{"127.0.0.1", srv.Port()}};
    auto t0 = std::chrono::steady_clock::now();
    auto res = kiv::upload::HttpSliceUpload(p);
    double s = Seconds(std::chrono::steady_clock::now() - t0);
    std::printf("slice upload %d task(s): %8.1f MB/s (%s), %zu requests, peak memory %ld KiB\n", workers,
                size / s / 1e6, res.ok ? "ok" : res.error.c_str(), srv.Requests().size(), PeakKiB());
  }
  return 0;
}
