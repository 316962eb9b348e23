// Notice references of the feed writes: the stored notice behind a "--ref"
// number and the comment a reply should go under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"

namespace commands::feed {

// The fields of a stored notice the feed writes use. feed_id is never empty.
struct NoticeRefResolved {
  std::string feed_id, guild_id, channel_id, feed_create_time, feed_author_id, poster_nick, poster_id, comment_id,
      comment_author_id, comment_create_time, reply_id, type;
};

// The notice numbered `ref` in the subscription folder's baseline (sources
// "interact", "system", "dm", then others by name; newest first within a
// source). Validation errors for notifications off, an unknown number and a
// notice without post; a plain error when the baseline cannot be read.
core::Result<NoticeRefResolved> ResolveNoticeRef(int64_t ref);

// A picked comment; comment_id is never empty.
struct CommentResolved {
  std::string comment_id, comment_author_id, comment_create_time;
};

// Looks the comment up among the post's 20 newest comments: by id when one
// is given (only by id then), else by the author's nick, else the newest.
// Nothing when none fits; a plain error when the list cannot be fetched.
core::Result<std::optional<CommentResolved>> ResolveCommentFromRef(const std::string& feed_id,
                                                                   const std::string& guild_id,
                                                                   const std::string& channel_id,
                                                                   const std::string& nick,
                                                                   const std::string& comment_id);

}  // namespace commands::feed
