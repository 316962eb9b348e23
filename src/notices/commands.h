// Handlers of the notification commands (the manage domain binds them to
// its rows, see commands/manage/notice_table.h).
#pragma once

#include "core/registry.h"

namespace notices {

// notices-on / subscribe-notices: test push, then --confirm.
core::HandlerResult NoticesOn(const core::Params& params);
// notices-off / unsubscribe-notices.
core::HandlerResult NoticesOff(const core::Params& params);
// notices-status.
core::HandlerResult NoticesStatus(const core::Params& params);
// check-notices / check-new-notices: all three sources polled once.
core::HandlerResult CheckNewNotices(const core::Params& params);
// get-recent-notices: stored interaction notices.
core::HandlerResult GetRecentNotices(const core::Params& params);
// deal-notice: agree to or refuse a system notice.
core::HandlerResult DealNotice(const core::Params& params);
// notify-daemon: one check, the background start, or the worker itself.
core::HandlerResult WorkerCommand(const core::Params& params);

}  // namespace notices
