// Flags of the feed domain that other tables reuse: the trailing mentions
// and links of a post's text.
#pragma once

#include <string>

#include "channel/table_builders.h"
#include "core/registry.h"

namespace commands::feed {

inline core::FlagDef AtUsers(std::string extra = "") {
  return channel::List("at-user",
                       "@用户追加到正文末尾 (格式: tinyid:昵称); 推荐改用 content 内联语法 @[昵称](tinyid)" + extra);
}
inline core::FlagDef Links() {
  return channel::List("link",
                       "文字链接追加到正文末尾 (格式: url|显示文字); 推荐改用 content 内联语法 [显示文字](url)");
}

}  // namespace commands::feed
