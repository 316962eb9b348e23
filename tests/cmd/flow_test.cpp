/*
 * Tests how key=value strings become a map, and that every field of the six-section flow schema
 * carries text type, required and desc members.
 */
#include <gtest/gtest.h>

#include "cmd/flow.h"

namespace {

TEST(ParseSetFlags, SplitsAtTheFirstEqualsSign) {
  // Each entry splits at its first '=', and spaces are kept. An entry without '=' is dropped, an
  // empty key is kept, and a later duplicate key replaces the earlier one.
  auto got = cmd::ParseSetFlags({"a=1=2", "noeq", "=v", " k = v ", "x=1", "x=2", "empty="});
  EXPECT_EQ(got,
            (std::map<std::string, std::string>{{"a", "1=2"}, {"", "v"}, {" k ", " v "}, {"x", "2"}, {"empty", ""}}));
  EXPECT_TRUE(cmd::ParseSetFlags({"novalue"}).empty());
}

TEST(FlowSchema, SixSectionsOfTextEntries) {
  core::Object schema = cmd::FlowSchema();
  size_t entries = 0;
  for (const auto& [section, fields] : schema) {
    for (const auto& [name, field] : fields.as_object()) {
      ++entries;
      for (const char* key : {"type", "required", "desc"})
        EXPECT_TRUE(field.find(key) && field.find(key)->is_string()) << section << "." << name << " " << key;
    }
  }
  EXPECT_EQ(schema.size(), 6u);
  // Twenty-one entries across all six sections.
  EXPECT_EQ(entries, 21u);
}

}  // namespace
