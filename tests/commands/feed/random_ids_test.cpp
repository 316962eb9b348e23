// Random ids of posts come from the random effect: a fixed source gives
// fixed ids, at both ends of each id's range.
#include <gtest/gtest.h>

#include <vector>

#include "commands/feed/body.h"
#include "commands/feed/post_input.h"
#include "effects/effects.h"

namespace commands::feed {
namespace {

// Gives the listed numbers in turn, 8 bytes each, highest byte first.
class SequenceRandom : public platform::Random {
 public:
  explicit SequenceRandom(std::vector<uint64_t> values) : values_(std::move(values)) {}
  std::string Bytes(size_t n) override {
    std::string out;
    while (out.size() < n) {
      const uint64_t v = values_[next_++ % values_.size()];
      for (int shift = 56; shift >= 0 && out.size() < n; shift -= 8) out += static_cast<char>(v >> shift);
    }
    return out;
  }

 private:
  std::vector<uint64_t> values_;
  size_t next_ = 0;
};

TEST(RandomIds, FromTheRandomEffect) {
  constexpr uint64_t kAll = ~uint64_t{0};
  struct Case {
    std::vector<uint64_t> draws;
    const char *block, *task, *thumb;
  } cases[] = {
      {{0}, "00000000-0000-4000-8000-000000000000", "00000000-0000-0000-0000-000000000000", "00000000"},
      {{kAll}, "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF", "7FFFFFFF-0000-0000-0000-00000000FFFF", "7FFFFFFF"},
      // The groups of a task id stay below FFFF and FFFFFFFFFFFF.
      {{kAll, 65534, 65535, 0x1234, (uint64_t{1} << 48) - 2},
       "FFFFFFFF-FFFE-4FFF-9234-FFFFFFFFFFFE",
       "7FFFFFFF-FFFE-0000-1234-FFFFFFFFFFFE",
       "7FFFFFFF"},
      {{0x0123456789ABCDEF},
       "89ABCDEF-CDEF-4DEF-8DEF-456789ABCDEF",
       "0091A2B3-9E25-9E25-9E25-456789ABCF12",
       "0091A2B3"},
  };
  for (const auto& c : cases) {
    SequenceRandom random(c.draws);
    effects::Override fx;
    fx.random(random);
    EXPECT_EQ(GenBlockUUID(), c.block);
    SequenceRandom again(c.draws);
    fx.random(again);
    EXPECT_EQ(ClientTaskID(), c.task);
    SequenceRandom thumb(c.draws);
    fx.random(thumb);
    EXPECT_EQ(ThumbSuffix(), c.thumb);
  }
}

}  // namespace
}  // namespace commands::feed
