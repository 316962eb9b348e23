#include <gtest/gtest.h>

#include "core/json.h"
#include "mcp/client.h"

namespace {

std::string Converted(const std::string& json) {
  auto in = core::ParseJSON(json);
  EXPECT_TRUE(in.ok()) << json;
  auto out = core::WriteJSON(mcp::ToCamelKeys(in->as_object()));
  return out.ok() ? *out : "";
}

TEST(ToCamelKeys, ConversionAndItsExemptions) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"msg_filter":{"uint32_nick_name":1}})", R"({"msgFilter":{"uint32NickName":1}})"},
      {R"({"sign":{"guild_id":"1","group_id":"2","feed_id":"3","inner":{"channel_id":"4"}},"page_size":10})",
       R"({"pageSize":10,"sign":{"feedId":"3","group_id":"2","guild_id":"1","inner":{"channelId":"4"}}})"},
      // Objects in a list under "sign" keep the preserved keys too; values
      // of preserved keys are still walked.
      {R"({"sign":[{"channel_type":1,"channel_id":{"inner_id":2}}]})",
       R"({"sign":[{"channel_id":{"innerId":2},"channel_type":1}]})"},
      // Preserved names outside "sign" are converted.
      {R"({"guild_id":"1","x":{"sign_x":{"guild_id":2}}})", R"({"guildId":"1","x":{"signX":{"guildId":2}}})"},
      {R"({"client_content":{"a_b":[{"c_d":1}]},"x":{"client_content":{"e_f":1}}})",
       R"({"client_content":{"a_b":[{"c_d":1}]},"x":{"clientContent":{"eF":1}}})"},
      {R"({"_index":1,"a__b":2,"plain":3,"trail_":4,"sign":5})", R"({"Index":1,"aB":2,"plain":3,"sign":5,"trail":4})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Converted(c.in), c.out) << c.in;
}

TEST(SnakeToCamel, Forms) {
  EXPECT_EQ(mcp::SnakeToCamel("guild_id"), "guildId");
  EXPECT_EQ(mcp::SnakeToCamel("uint32_nick_name"), "uint32NickName");
  EXPECT_EQ(mcp::SnakeToCamel("_index"), "Index");
  EXPECT_EQ(mcp::SnakeToCamel("a__b"), "aB");
  EXPECT_EQ(mcp::SnakeToCamel("_"), "");
  EXPECT_EQ(mcp::SnakeToCamel("already_Camel"), "alreadyCamel");
}

}  // namespace
