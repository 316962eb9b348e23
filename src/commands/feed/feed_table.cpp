// The "feed" domain as data: groups, command rows in table order, their
// flags and handlers. Flag defaults are what help and schema show; only
// flags a user sets reach a handler, which applies its own default.
#include <string>
#include <utility>
#include <vector>

#include "channel/table_builders.h"
#include "commands/feed/flags.h"
#include "commands/feed/handlers.h"
#include "commands/feed/register.h"
#include "core/registry.h"

namespace commands::feed {

using channel::Bool;
using channel::HighRisk;
using channel::ID;
using channel::Int;
using channel::List;
using channel::Required;
using channel::Row;
using channel::Text;

namespace {

// Each paging row that wants the standard page size calls this. The 20 is the default that help
// and schema display. A caller may replace the description, as get-feed-comments and
// get-next-page-replies do to state their own maximum. get-notices does not use it and declares
// its own page-num flag with the same default.
core::FlagDef Count(std::string desc = "每页数量") { return Int("count", std::move(desc), 20); }
// The token flag is named attach-info here, but the rows are not uniform. The two post-list reads
// declare feed-attach-info and search-guild-feeds declares next-page-cookie, so each handler must
// read the key its own row defines. get-next-page-replies overrides the description to say where
// its first token comes from.
core::FlagDef PageToken(std::string desc = "翻页令牌 (从上次返回结果获取)") {
  return Text("attach-info", std::move(desc));
}

// Built with Required, so a row using it cannot run without a post id. do-comment and do-reply
// instead declare feed-id as plain Text, because their --ref notice number can fill it.
// push-essence-feed spells out its own Required feed-id with a different description.
core::FlagDef FeedID() { return Required("feed-id", "帖子 ID"); }

}  // namespace

// Builds a fresh domain value on each call. Three groups are declared, but every row below names
// only read or write, so the shortcut group receives no commands from this table.
core::Domain FeedDomain() {
  // The group list pairs each key, which every Row names as its third argument, with the label for
  // that group.
  core::Domain d = channel::ServiceDomain("feed", "帖子与内容管理",
                                          {{"read", "读取:"}, {"write", "写入:"}, {"shortcut", "快捷命令:"}},
                                          "commands/feed/helptext");
  // Each Row gives the command name, its description, a group key, the handler declared in
  // handlers.h and its flags in display order. Enumerated Int flags pass a default and the
  // accepted values as strings matching the numbers in their description. Only del-feed is wrapped
  // in HighRisk. do-comment and do-reply declare every post and comment id as optional Text so
  // --ref can fill them, while do-like requires its ids through FeedID and Required. publish-feed
  // passes a suffix to AtUsers so its help also covers Markdown mode.
  d.commands = {
      Row("get-guild-feeds", "获取Brivant频道主页帖子", "read", GetGuildFeeds,
          {ID("guild-id", "Brivant频道 ID", true), Int("get-type", "获取类型: 1=热门 2=最新", 2, {"1", "2"}), Count(),
           Text("feed-attach-info", "翻页令牌 (从上次返回结果获取)")}),
      Row("get-channel-timeline-feeds", "获取版块帖子列表", "read", GetChannelTimelineFeeds,
          {ID("guild-id", "Brivant频道 ID", true), ID("channel-id", "版块 ID", true), Count(),
           Text("feed-attach-info", "翻页令牌 (从上次返回结果获取)")}),
      Row("get-feed-detail", "查看帖子详情", "read", GetFeedDetail,
          {FeedID(), ID("guild-id", "Brivant频道 ID (推荐传入)"), ID("channel-id", "版块 ID")}),
      Row("get-feed-comments", "查看帖子评论", "read", GetFeedComments,
          {FeedID(), ID("guild-id", "Brivant频道 ID"), ID("channel-id", "版块 ID"), Count("每页数量 (最大 20)"),
           Int("rank-type", "排序：0=默认，1=时间正序，2=时间倒序"),
           Int("reply-list-num", "每条评论预加载的回复数（默认1，最大10）"), PageToken()}),
      Row("search-guild-feeds", "搜索帖子", "read", SearchGuildFeeds,
          {ID("guild-id", "Brivant频道 ID", true), Text("query", "搜索关键词"),
           Text("keyword", "搜索关键词 (--query 的别名)"), Text("next-page-cookie", "翻页令牌 (从上次返回结果获取)")}),
      Row("get-feed-share-url", "获取帖子分享短链", "read", GetFeedShareURL,
          {FeedID(), ID("guild-id", "Brivant频道 ID"), ID("channel-id", "版块 ID")}),
      Row("get-notices", "查看互动消息", "read", GetNotices,
          {Int("page-num", "每页数量", 20), ID("guild-id", "Brivant频道 ID (可选, 筛选特定Brivant频道)"), PageToken()}),
      Row("get-next-page-replies", "查看更多回复（评论回复分页）", "read", GetNextPageReplies,
          {FeedID(), Required("comment-id", "评论 ID"), ID("guild-id", "Brivant频道 ID", true),
           ID("channel-id", "版块 ID", true), Count("每页数量 (最大 50)"),
           PageToken("翻页令牌 (首次从 get-feed-comments 评论对象的 attach_info 获取, 后续从本命令返回获取)")}),
      Row("publish-feed", "发表帖子", "write", PublishFeed,
          {ID("guild-id", "Brivant频道 ID（普通用户模式必填；作者身份全局发帖时不传或传 0）"),
           ID("channel-id", "版块 ID（普通用户模式必填；作者身份全局发帖时不传或传 0）"),
           Text("title", "帖子标题 (长贴必填, 有标题自动升级为长贴)"),
           Text("content", "帖子内容 (普通文本模式必填; 与 --markdown-content 互斥)"),
           Text("markdown-content",
                "Markdown 格式正文 (仅长贴支持, 需提供 --title; 与 --content 互斥; 支持 "
                "[(0,N)](@img) 图片占位符和 [video:N] 视频占位符)"),
           Text("content-file", "从文件读取正文 (txt/md), 与 --content 互斥"),
           Int("feed-type", "帖子类型: 1=短贴 2=长贴", 1, {"1", "2"}),
           List("image", "图片文件路径 (可多次指定, 短贴≤18张/长贴≤50张)"),
           List("video", "视频文件路径 (短贴最多 1 个, 长贴最多 5 个)"), AtUsers("; Markdown 模式无效"), Links(),
           List("topic-name", "话题名追加到正文末尾 (可多次指定); 推荐改用 content 内联语法 #[话题名]()")}),
      HighRisk(Row("del-feed", "删除帖子", "write", DelFeed,
                   {FeedID(), ID("guild-id", "Brivant频道 ID", true), ID("channel-id", "版块 ID", true),
                    Required("create-time", "创建时间戳")})),
      Row("do-comment", "发表/删除评论", "write", DoComment,
          {Text("feed-id", "帖子 ID（直传或通过 --ref 自动填充）"),
           Text("feed-create-time", "帖子创建时间戳（直传或通过 --ref 自动填充）"),
           Int("comment-type", "评论类型: 0=自删 1=发表 2=帖主删", 1, {"0", "1", "2"}),
           Text("content", "评论内容 (发表时与 image-path 至少填一个)"),
           Text("image-path", "评论图片路径 (最多 1 张, 自动上传)"), AtUsers(), Links(),
           Text("comment-id", "评论 ID (删除时必填)"), Text("comment-author-id", "评论作者 ID (删除时必填)"),
           ID("guild-id", "Brivant频道 ID (建议填写)"), ID("channel-id", "版块 ID (建议填写)"),
           Int("ref", "通知编号（如 #1），按编号自动填充帖子信息")}),
      Row("do-reply", "发表/删除回复", "write", DoReply,
          {Text("feed-id", "帖子 ID（直传或通过 --ref 自动填充）"),
           Text("feed-author-id", "帖子作者 ID（直传或通过 --ref 自动填充）"),
           Text("feed-create-time", "帖子创建时间戳（直传或通过 --ref 自动填充）"),
           Text("comment-id", "评论 ID（直传或通过 --ref 自动填充）"),
           Text("comment-author-id", "评论作者 ID（直传或通过 --ref 自动填充）"),
           Text("comment-create-time", "评论创建时间戳（直传或通过 --ref 自动填充）"),
           Int("reply-type", "回复类型: 0=自删 1=发表 2=帖主删", 1, {"0", "1", "2"}),
           Text("replier-id", "回复人用户 ID（发表回复时必填，删除时可选）"),
           Text("content", "回复内容 (发表时与 image-path 至少填一个)"),
           Text("image-path", "回复图片路径 (最多 1 张, 自动上传)"), AtUsers(), Links(),
           Text("target-reply-id", "被回复的回复ID（回复某条回复时必填）"),
           Text("target-user-id", "被回复人用户ID（与 target-reply-id 配套使用）"),
           Text("target-user-nick", "被回复人昵称（系统自动插入@节点显示「回复@xxx」）"),
           Text("reply-id", "回复 ID (删除时必填)"), ID("guild-id", "Brivant频道 ID (建议填写, 写操作不传可能报错)"),
           ID("channel-id", "版块 ID (建议填写, 写操作不传可能报错)"),
           Int("ref", "通知编号（如 #1），按编号自动填充帖子和评论信息")}),
      Row("do-like", "评论/回复点赞", "write", DoLike,
          {Int("like-type", "点赞类型: 3=赞评论 4=取消 5=赞回复 6=取消", 0, {"3", "4", "5", "6"}), FeedID(),
           Required("comment-id", "评论 ID"), ID("guild-id", "Brivant频道 ID"), ID("channel-id", "版块 ID"),
           Required("feed-author-id", "帖子作者 ID"), Required("feed-create-time", "帖子创建时间戳"),
           Required("comment-author-id", "评论作者 ID"), Text("reply-id", "回复 ID (点赞回复时必填)"),
           Text("reply-author-id", "回复作者 ID (点赞回复时必填)"),
           Int("comment-like-count", "评论当前点赞数（可选，用于乐观更新）"),
           Int("reply-like-count", "回复当前点赞数（可选，用于乐观更新）")}),
      Row("do-feed-prefer", "帖子点赞/取消", "write", DoFeedPrefer,
          {FeedID(), Int("action", "操作: 1=点赞 3=取消", 0, {"1", "3"}), ID("guild-id", "Brivant频道 ID"),
           ID("channel-id", "版块 ID")}),
      Row("alter-feed", "编辑帖子", "write", AlterFeed,
          {FeedID(), ID("guild-id", "Brivant频道 ID", true), ID("channel-id", "版块 ID", true),
           Required("create-time", "帖子创建时间戳"), Int("feed-type", "帖子类型: 1=短贴 2=长贴", 1, {"1", "2"}),
           Text("title", "新标题"), Text("content", "新内容（普通文本模式；与 --markdown-content 互斥）"),
           Text("markdown-content", "Markdown 正文（仅长贴; 短贴自动降级; 与 --content 互斥）"),
           Text("content-file", "从文件读取新正文 (txt/md), 与 --content 及 --markdown-content 互斥"),
           List("image", "新增图片文件路径 (可多次指定)"), List("video", "新增视频文件路径 (最多 1 个)"), AtUsers(),
           Links(), List("topic-name", "话题名追加到正文末尾 (可多次指定); 推荐改用 content 内联语法 #[话题名]()"),
           Bool("clear-images", "清除原帖所有图片"), Bool("clear-videos", "清除原帖所有视频")}),
      Row("top-feed", "帖子置顶/取消置顶", "write", TopFeed,
          {FeedID(), Required("user-id", "帖子发表者用户 ID"), Required("create-time", "帖子创建时间戳"),
           ID("guild-id", "Brivant频道 ID", true), Int("action", "操作: 1=置顶 2=取消置顶", 1, {"1", "2"}),
           Int("top-type", "置顶类型: 1=全局置顶", 1)}),
      Row("set-feed-essence", "设置/取消精华", "write", SetFeedEssence,
          {FeedID(), Int("action", "操作: 1=设置精华 2=取消精华", 1, {"1", "2"})}),
      Row("push-essence-feed", "推送精华帖通知", "write", PushEssenceFeed,
          {Required("feed-id", "精华帖 ID (需先设置为精华)")}),
      Row("move-feed", "移动帖子到其他版块", "write", MoveFeed,
          {ID("guild-id", "频道 ID", true), ID("channel-id", "目标版块 ID", true),
           ID("original-channel-id", "帖子当前所在版块 ID", true), FeedID()}),
  };
  return d;
}

}  // namespace commands::feed
