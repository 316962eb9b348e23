// Bounded random-input runs of the wire reader and the rich-text decoder:
// any bytes must decode without a crash, a hang or a read past the input.
// Inputs live in exactly sized heap blocks so address checkers catch
// overreads.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "channel/proto/wire.h"
#include "channel/richtext/richtext.h"
#include "core/base64.h"

using namespace channel;

namespace {

class Bytes {
 public:
  explicit Bytes(const std::string& s) : n_(s.size()), p_(new char[s.size() ? s.size() : 1]) {
    std::copy(s.begin(), s.end(), p_.get());
  }
  std::string_view view() const { return {p_.get(), n_}; }

 private:
  size_t n_;
  std::unique_ptr<char[]> p_;
};

// Random bytes biased toward keys and lengths the walker cares about.
std::string RandomMessage(std::mt19937& rng, size_t max_len) {
  static const unsigned char kInteresting[] = {0x0a, 0x12, 0x1a, 0x22, 0x2a, 0x4a, 0x52, 0x72, 0x08,
                                               0x0b, 0x0c, 0x09, 0x0d, 0x7f, 0x80, 0xff, 0x00, 0x01};
  std::uniform_int_distribution<size_t> len(0, max_len);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
  std::string s(len(rng), '\0');
  for (auto& c : s) c = static_cast<char>(pick(rng) == 0 ? byte(rng) : kInteresting[byte(rng) % sizeof kInteresting]);
  return s;
}

// A well-formed message to mutate, so the runs reach the nested readers.
std::string Seed() {
  using proto::EncodeFieldBytes;
  using proto::EncodeFieldVarint;
  auto B = [](uint64_t f, const std::string& in) { return EncodeFieldBytes(f, in); };
  return B(1, B(3, B(1, "text"))) + B(1, B(4, B(4, B(1, "42") + B(2, "Ann")))) + B(1, B(5, B(1, "u") + B(2, "d"))) +
         B(1, B(6, B(3, "e"))) + B(1, B(9, B(1, "i"))) + B(1, B(10, B(2, "t"))) + B(2, B(3, "img")) +
         B(3, EncodeFieldVarint(1, 2) + B(2, B(1, "m")) + B(3, B(4, "n") + B(14, "u") + EncodeFieldVarint(6, 9)));
}

void CheckWalk(const Bytes& in, proto::WalkRules rules) {
  const std::string_view data = in.view();
  proto::FieldReader r(data, rules);
  proto::Field f;
  size_t steps = 0;
  while (r.Next(&f)) {
    ASSERT_LE(++steps, data.size()) << "each field consumes at least one byte";
    if (!f.bytes.empty()) {
      ASSERT_GE(f.bytes.data(), data.data());
      ASSERT_LE(f.bytes.data() + f.bytes.size(), data.data() + data.size());
    }
  }
}

}  // namespace

TEST(Fuzz, WireReaderOnRandomBytes) {
  std::mt19937 rng(20240601);
  for (int i = 0; i < 20000; ++i) {
    Bytes in(RandomMessage(rng, 64));
    CheckWalk(in, {});
    CheckWalk(in, {.stop_at_group = true, .cut_long_bytes = false});
  }
}

TEST(Fuzz, RichTextOnRandomAndMutatedMessages) {
  std::mt19937 rng(7);
  const std::string seed = Seed();
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 20000; ++i) {
    std::string msg;
    if (i % 2) {
      msg = RandomMessage(rng, 96);
    } else {
      msg = seed;
      std::uniform_int_distribution<size_t> at(0, msg.size() - 1);
      for (int k = 0; k < 1 + i % 4; ++k) msg[at(rng)] = static_cast<char>(byte(rng));
      msg.resize(std::uniform_int_distribution<size_t>(0, msg.size())(rng));
    }
    Bytes text(core::Base64Encode(msg));
    richtext::Result r = richtext::Decode(text.view());
    EXPECT_LE(r.text.size(), msg.size() * 8 + 64);  // labels only add a bounded amount per byte
    for (const auto& u : r.images) EXPECT_LE(u.size(), msg.size());
  }
  // Random text fed directly (mostly not base64) comes back as the text.
  for (int i = 0; i < 2000; ++i) {
    Bytes raw(RandomMessage(rng, 32));
    (void)richtext::Decode(raw.view());
  }
}
