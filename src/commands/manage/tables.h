// Read-only lookup tables shared by the manage handlers.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace commands::manage {

// Member filter sent with every member-list page request (each 1).
const std::map<std::string, int64_t>& MemberInfoFilter();
// Keys dropped from every member record of the member list.
const std::set<std::string>& MemberListHiddenKeys();
// Member role text → label ("成员", "管理员", "Brivant频道主").
const std::map<std::string, std::string>& RoleLabels();
// "1" → "男", "2" → "女".
const std::map<std::string, std::string>& GenderLabels();
// Join-type spellings (names and numbers) grouped by how joining works.
const std::set<std::string>& DirectJoinTypes();
const std::set<std::string>& DisabledJoinTypes();
const std::set<std::string>& CommentJoinTypes();
const std::set<std::string>& AnswerJoinTypes();
const std::set<std::string>& QuizJoinTypes();
const std::set<std::string>& MultiQuestionJoinTypes();
// Pattern of a guild number: 10 to 14 ASCII letters and digits.
inline constexpr const char* kGuildNumberPattern = "^[A-Za-z0-9]{10,14}$";
// Keys dropped from every member row of the member search.
const std::set<std::string>& MemberSearchHiddenKeys();
// Search scope (lower-cased) → tab mask sent to the service.
const std::map<std::string, std::string>& SearchScopeTabMasks();
// Guild role number → label: 2 "Brivant频道主", 1 "管理员", 0 "成员".
const std::map<int64_t, std::string>& GuildRoleLabels();

}  // namespace commands::manage
