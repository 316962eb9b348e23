// Inputs and decode timing for bench/big_reply.sh.
//
//   bench_json_decode reply BYTES FILE   writes a get_guild_channel_list reply
//                                        body of at least BYTES bytes
//   bench_json_decode input BYTES FILE   writes a parameter object of at least
//                                        BYTES bytes for standard input
//   bench_json_decode time FILE [RUNS]   median time of the JSON library's
//                                        tokenizer alone (a handler that keeps
//                                        nothing) and of core::ParseJSON over
//                                        the file, and their ratio
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"

namespace {

// One channel row as the service sends it: a numeric id and a base64 name.
void AppendRow(std::string& out, size_t i, bool snake) {
  static const char* const kNames[] = {"6K665Z2b", "YjE=", "5YWs5ZGK", "Y2hhdA==", "6Zey6IGK"};
  out += snake ? R"({"channel_id":")" : R"({"channelId":)";
  out += std::to_string(1000000 + i);
  out += snake ? R"(","channel_name":")" : R"(,"channelName":")";
  out += kNames[i % 5];
  out += "\"}";
}

std::string Rows(size_t bytes, bool snake, size_t* count) {
  std::string rows;
  rows.reserve(bytes + 64);
  size_t i = 0;
  while (rows.size() < bytes) {
    if (i) rows += ',';
    AppendRow(rows, i++, snake);
  }
  *count = i;
  return rows;
}

bool WriteFile(const char* path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

std::string ReadFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Keeps nothing: what the tokenizer costs by itself.
struct NoOp : nlohmann::json_sax<nlohmann::json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

template <class F>
double MedianMs(int runs, F f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

int Time(const char* path, int runs) {
  const std::string text = ReadFile(path);
  double tok = MedianMs(runs, [&] {
    NoOp h;
    if (!nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &h)) std::exit(1);
  });
  // Decoding, and apart from it freeing the tree. The first run writes to
  // memory the process never touched (as a command does); freed memory is
  // then kept, so the later runs show the work of decoding itself, which is
  // what the tokenizer alone is compared with.
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_MMAP_THRESHOLD, INT_MAX / 2);
  std::vector<double> dec, del;
  double first = 0;
  for (int i = 0; i <= runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto v = core::ParseJSON(text);
    auto t1 = std::chrono::steady_clock::now();
    if (!v.ok()) {
      std::fprintf(stderr, "parse failed: %s\n", v.error().message().c_str());
      std::exit(1);
    }
    v = core::Value();
    auto t2 = std::chrono::steady_clock::now();
    if (i == 0) {
      first = std::chrono::duration<double, std::milli>(t1 - t0).count();
      continue;
    }
    dec.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    del.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  std::sort(dec.begin(), dec.end());
  std::sort(del.begin(), del.end());
  const double d = dec[dec.size() / 2];
  std::printf("tokenizer alone (median ms):          %.1f\n", tok);
  std::printf("ParseJSON, fresh memory (first run):  %.1f (ratio %.2f)\n", first, first / tok);
  std::printf("ParseJSON, memory reused (median ms): %.1f (freeing the tree after it: %.1f)\n", d, del[del.size() / 2]);
  std::printf("ratio:                                %.2f (goal <= 2)\n", d / tok);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s reply|input BYTES FILE | time FILE [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "time") return Time(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
  if (argc < 4) return 2;
  const size_t bytes = std::strtoull(argv[2], nullptr, 10);
  size_t count = 0;
  std::string doc;
  if (mode == "reply") {
    doc = R"({"id":1,"jsonrpc":"2.0","result":{"content":[],"structuredContent":)"
          R"({"guildInfoList":[{"guildId":123,"channelList":[)" +
          Rows(bytes, false, &count) + "]}]}}}";
  } else if (mode == "input") {
    doc = R"({"guild_id":"123","channels":[)" + Rows(bytes, true, &count) + "]}";
  } else {
    return 2;
  }
  if (!WriteFile(argv[3], doc)) return 1;
  std::printf("%zu bytes, %zu rows\n", doc.size(), count);
  return 0;
}
