/*
 * Selects a post type's limits and refuses the first title, body, image or video count above them,
 * quoting the measured value and the limit. Titles are checked before bodies, and images before
 * videos.
 */
#include "commands/feed/post_limits.h"

#include "commands/feed/post_input.h"
#include "core/format.h"

namespace commands::feed {

namespace {

// Short post: 18 images, 1 video, a title 100 wide and a body 1000 wide. The long post allows 50,
// 5, 100 and 10000.
constexpr PostLimits kShortPost{"短贴", 18, 1, 100, 1000, "短贴正文超过字数限制：%s 字（上限 %d 字）。"};
constexpr PostLimits kLongPost{"长贴", 50, 5, 100, 10000, "长贴正文超过字数限制：%s 字（上限 %d 字）"};

}  // namespace

const PostLimits& LimitsOf(int64_t post_type) { return post_type == 1 ? kShortPost : kLongPost; }

core::Error CheckTextLimits(const PostLimits& limits, std::string_view title, std::string_view body) {
  if (double n = ContentLength(title); n > static_cast<double>(limits.title))
    return core::Validation(core::Format("标题超过字数限制：%s 字（上限 %d 字）", {LengthText(n), limits.title}));
  if (double n = ContentLength(body); n > static_cast<double>(limits.body))
    return core::Validation(core::Format(limits.body_refusal, {LengthText(n), limits.body}));
  return {};
}

core::Error CheckMediaLimits(const PostLimits& limits, int64_t images, int64_t videos) {
  if (images > limits.images)
    return core::Validation(core::Format("图片数量超出限制：%d 张（上限 %d 张）", {images, limits.images}));
  if (videos > limits.videos)
    return core::Validation(
        core::Format("视频数量超出限制：%d 个（%s上限 %d 个）", {videos, limits.kind, limits.videos}));
  return {};
}

}  // namespace commands::feed
