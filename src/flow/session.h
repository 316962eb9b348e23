// Flow sessions: the state of a paused flow between two runs of the
// program, one file "<home>/.mivocli/flows/<id>.json" per flow (folder 0700,
// file 0600, compact JSON). Ids are "f-" and 8 lower-case hex digits; an id
// of any other form is a session that does not exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/value.h"
#include "flow/response.h"

namespace flow {

struct ResumePayload {
  std::string flow;  // the flow file's path as given to `flow run`
  int64_t version = 0;
  int64_t step = 0;
  core::Object ctx;
  std::vector<CompletedStep> completed;  // written as null when empty
  std::string pending_type;              // "pick", "prompt", "high_risk_confirm"
};

std::string GenerateID();
bool IsFlowID(const std::string& id);
std::string FlowsDir();

// Failures: "创建 session 目录失败: %w", "session 编码失败: %w", or the write
// failure itself.
core::Error SaveSession(const std::string& id, const ResumePayload& p);
// "flow session %q 不存在或已过期" for an unknown id or an unreadable file;
// "session 数据损坏: %w" for bad content.
core::Result<ResumePayload> LoadSession(const std::string& id);
// Removes the session file; failures (a missing file too) are ignored.
void DeleteSession(const std::string& id);

}  // namespace flow
