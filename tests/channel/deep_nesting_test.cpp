// Nesting limit of outside input: the JSON reader refuses what the
// recursive walkers after it could not handle on a small thread stack, and
// everything it accepts goes through every walker there.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "channel/convert.h"
#include "core/format.h"
#include "core/json.h"
#include "mcp/client.h"
#include "ui/render.h"

namespace {

constexpr size_t kDeepestAccepted = 512;

// 1 MiB: a small thread stack. The sanitized build's frames are far larger
// (the writer's and the conversions' frames grow from about 200 bytes to
// 2.5-3 KB), so there the thread gets 16 times as much.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kSmallStack = size_t{16} << 20;
#else
constexpr size_t kSmallStack = size_t{1} << 20;
#endif

// Runs fn on a thread with a small stack.
void OnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSmallStack);
  pthread_t t;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// Documents nested `depth` levels: lists, objects, and the two mixed, with
// keys the conversions act on.
std::vector<std::string> Nested(size_t depth) {
  std::string lists = std::string(depth, '[') + std::string(depth, ']');
  std::string objects, mixed;
  for (size_t i = 0; i < depth; ++i) objects += "{\"name_bytes\":";
  objects += "\"YQ==\"" + std::string(depth, '}');
  for (size_t i = 0; i < depth; ++i) mixed += i % 2 ? "[" : "{\"create_time\":";
  mixed += "1";
  for (size_t i = depth; i-- > 0;) mixed += i % 2 ? "]" : "}";
  return {lists, objects, mixed};
}

TEST(DeepNesting, DeepestAcceptedDocumentPassesEveryWalkerOnASmallStack) {
  for (const std::string& text : Nested(kDeepestAccepted)) {
    OnSmallStack([&] {
      auto v = core::ParseJSON(text);
      ASSERT_TRUE(v.ok()) << v.error().message();
      core::Value copy = *v;
      core::Value decoded = channel::DecodeBytesFields(copy);
      core::Value human = channel::HumanizeTimestamps(decoded);
      EXPECT_TRUE(core::WriteJSON(human).ok());
      EXPECT_TRUE(core::WriteJSON(human, core::JsonOptions{true, 2}).ok());
      if (v->is_object()) {
        core::Value camel = mcp::ToCamelKeys(v->as_object());
        EXPECT_FALSE(core::FormatV(camel).empty());
      }
      EXPECT_FALSE(core::FormatV(human).empty());
      EXPECT_FALSE(ui::FormatValue(human).empty());
      EXPECT_TRUE(copy == *v);
    });
  }
}

TEST(DeepNesting, DeeperDocumentsAreRefusedByTheReader) {
  for (const std::string& text : Nested(kDeepestAccepted + 1)) {
    auto v = core::ParseJSON(text);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().message(), "exceeded max depth");
  }
  // A reply nested ~10,000 deep under one key is refused quickly, whole.
  std::string deep = "{\"error\":{\"message\":" + std::string(9990, '[') + std::string(9990, ']') + "}}";
  EXPECT_FALSE(core::ParseJSON(deep).ok());
}

}  // namespace
