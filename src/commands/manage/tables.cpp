/*
 * Holds the fixed lookup tables used by the manage handlers. Each table is a function-local static
 * that is built on first call and returned by const reference, so every caller shares one
 * instance. Most text-keyed tables list both spellings a reply may use, the camel-case and
 * snake-case key names or the enum name and its number. A lookup therefore works whichever form
 * the service sends. The join-type sets sort one value into a joining mode, and the quiz and
 * multi-question types also belong to the answer set.
 */
#include "commands/manage/tables.h"

namespace commands::manage {

const std::map<std::string, int64_t>& MemberInfoFilter() {
  static const std::map<std::string, int64_t> t = {
      {"uint32_need_member_name", 1},
      {"uint32_need_nick_name", 1},
      {"uint32_need_join_time", 1},
      {"uint32_need_role", 1},
      {"uint32_need_type", 1},
      {"uint32_need_gender", 1},
      {"uint32_need_shutup_expire_time", 1},
      {"uint32_need_location", 1},
  };
  return t;
}

const std::set<std::string>& MemberListHiddenKeys() {
  static const std::set<std::string> t = {
      "levelRoleId",
      "level_role_id",
      "isInReqRoleId",
      "is_in_req_role_id",
      "uint32AvatarFlag",
      "uint32_avatar_flag",
      "uint32IsInBlacklist",
      "uint32_is_in_blacklist",
      "uint32IsInPrivateChannel",
      "uint32_is_in_private_channel",
      "uint32MemberNameFlag",
      "uint32_member_name_flag",
      "uint64Uin",
      "uint64_uin",
  };
  return t;
}

const std::map<std::string, std::string>& RoleLabels() {
  // Both enum names and numeric strings map to the same label, so "ROLE_ADMIN" and "1" both give
  // "管理员".
  static const std::map<std::string, std::string> t = {
      {"ROLE_NORMAL", "成员"}, {"ROLE_NORMAL_MEMBER", "成员"},  {"0", "成员"},          {"ROLE_ADMIN", "管理员"},
      {"1", "管理员"},         {"ROLE_OWNER", "Brivant频道主"}, {"2", "Brivant频道主"},
  };
  return t;
}

const std::map<std::string, std::string>& GenderLabels() {
  static const std::map<std::string, std::string> t = {{"1", "男"}, {"2", "女"}};
  return t;
}

const std::set<std::string>& DirectJoinTypes() {
  // The empty text is also listed, so a join type given as "" counts as direct.
  static const std::set<std::string> t = {"JOIN_GUILD_TYPE_UNKNOWN", "0", "JOIN_GUILD_TYPE_DIRECT", "1", ""};
  return t;
}

const std::set<std::string>& DisabledJoinTypes() {
  static const std::set<std::string> t = {"JOIN_GUILD_TYPE_DISABLE", "3"};
  return t;
}

const std::set<std::string>& CommentJoinTypes() {
  static const std::set<std::string> t = {"JOIN_GUILD_TYPE_ADMIN_AUDIT",
                                          "2",
                                          "JOIN_GUILD_TYPE_QUESTION",
                                          "4",
                                          "JOIN_GUILD_TYPE_QUESTION_WITH_ADMIN_AUDIT",
                                          "5"};
  return t;
}

const std::set<std::string>& AnswerJoinTypes() {
  // This set is the union of QuizJoinTypes and MultiQuestionJoinTypes. A caller can test it first
  // and then pick the specific kind.
  static const std::set<std::string> t = {"JOIN_GUILD_TYPE_MULTI_QUESTION", "6", "JOIN_GUILD_TYPE_QUIZ", "7"};
  return t;
}

const std::set<std::string>& QuizJoinTypes() {
  static const std::set<std::string> t = {"JOIN_GUILD_TYPE_QUIZ", "7"};
  return t;
}

const std::set<std::string>& MultiQuestionJoinTypes() {
  static const std::set<std::string> t = {"JOIN_GUILD_TYPE_MULTI_QUESTION", "6"};
  return t;
}

const std::set<std::string>& MemberSearchHiddenKeys() {
  static const std::set<std::string> t = {"uin", "avatarMeta", "nicknameType"};
  return t;
}

const std::map<std::string, std::string>& SearchScopeTabMasks() {
  // Keys are matched after SearchGuildContent lower-cases the scope. Values are the tab masks that
  // BuildSearchHint and the extractors branch on.
  static const std::map<std::string, std::string> t = {
      {"all", "1"},  {"全部", "1"}, {"1", "1"}, {"channel", "3"}, {"Brivant频道", "3"}, {"3", "3"},
      {"feed", "4"}, {"帖子", "4"}, {"4", "4"}, {"author", "5"},  {"作者", "5"},        {"5", "5"},
  };
  return t;
}

const std::map<int64_t, std::string>& GuildRoleLabels() {
  // This table is keyed by number. RoleLabels is keyed by text and covers the same three roles.
  static const std::map<int64_t, std::string> t = {{2, "Brivant频道主"}, {1, "管理员"}, {0, "成员"}};
  return t;
}

}  // namespace commands::manage
