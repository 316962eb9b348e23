// Handlers of the notification commands of the "manage" domain.
#pragma once

#include <vector>

#include "core/registry.h"

namespace kiv::manage {

// notices-on / subscribe-notices: test push, then --confirm.
core::HandlerResult SubscribeNotices(const core::Params& params);
// notices-off / unsubscribe-notices.
core::HandlerResult UnsubscribeNotices(const core::Params& params);
// notices-status.
core::HandlerResult NoticesStatus(const core::Params& params);
// check-notices / check-new-notices: all three sources polled once.
core::HandlerResult CheckNewNotices(const core::Params& params);
// get-recent-notices: stored interaction notices.
core::HandlerResult GetRecentNotices(const core::Params& params);
// deal-notice: agree to or refuse a system notice.
core::HandlerResult DealNotice(const core::Params& params);
// notify-daemon: one check, the background start, or the worker itself.
core::HandlerResult NotifyDaemon(const core::Params& params);

// The notification rows of the table (notices-on ... notify-daemon).
std::vector<core::CommandDef> NotificationRows();

}  // namespace kiv::manage
