// Slice-upload throughput: a 100 MiB file sent to the loopback slice-upload
// stand-in with 1 and 4 tasks, beside raw HTTP throughput of the same bytes
// (slice-sized POSTs with the curl program to the same server), and the
// process's peak memory (the stand-in runs in this process too).
//
//   build-test/tests/bench_upload [MiB] [only: 1 | 4 | raw]
//
// With `only`, just that measurement runs, so the peak memory is its own.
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
  const std::string only = argc > 2 ? argv[2] : "";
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

  for (int workers : {1, 4}) {
    if (!only.empty() && only != std::to_string(workers)) continue;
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
  if (!only.empty() && only != "raw") return 0;
  // Raw: the same bytes as plain slice-sized POSTs over one kept
  // connection, with the curl program (one process, a URL range).
  {
    const std::string chunk = dir.Join("chunk.bin");
    {
      std::ofstream out(chunk, std::ios::binary);
      std::string block(static_cast<size_t>(part), 'r');
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    fakes::SliceServer srv(part, slices);
    srv.KeepData(false);
    platform::ProcessOptions o;
    o.argv = {"curl", "-s", "-o", "/dev/null", "-H", "Expect:", "-H",
              "Content-Type: application/octet-stream", "--data-binary", "@" + chunk,
              "http://127.0.0.1:" + std::to_string(srv.Port()) + "/sliceupload?n=[1-" +
                  std::to_string(slices) + "]"};
    o.out = platform::StreamMode::Discard;
    auto t0 = std::chrono::steady_clock::now();
    auto r = platform::RunProcess(o);
    double s = Seconds(std::chrono::steady_clock::now() - t0);
    std::printf("raw curl, %lld POSTs of %lld bytes: %8.1f MB/s (%s)\n", static_cast<long long>(slices),
                static_cast<long long>(part), slices * part / s / 1e6,
                r.ok() && r->Succeeded() && srv.Requests().size() == static_cast<size_t>(slices)
                    ? "ok"
                    : "failed");
  }
  return 0;
}
