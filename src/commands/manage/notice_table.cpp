// The ten notification rows of the "manage" table, in table order.
#include <string>
#include <utility>
#include <vector>

#include "channel/table_builders.h"
#include "commands/manage/notice_table.h"
#include "notices/commands.h"

namespace commands::manage {

using channel::Bool;
using channel::Enum;
using channel::Hidden;
using channel::Int;
using channel::Row;
using channel::Text;

// Returns the manage table's notification rows; the list order is the table order. The three rows
// wrapped in Hidden reuse the handlers of visible rows: subscribe-notices and notices-on both call
// NoticesOn, unsubscribe-notices and notices-off both call NoticesOff, and check-new-notices and
// check-notices both call CheckNewNotices. A change to one of these handlers therefore reaches
// both names.
std::vector<core::CommandDef> NoticeRows() {
  // deal-notice's action-id takes only "agree" or "refuse". Its ref is a local notice number used
  // to fill notice-id. notify-daemon's interval is 5 when it is not given.
  return {
      Row("notices-on", "开启频道消息通知（有新互动时自动推送）", "write", notices::NoticesOn,
          {Text("session-key", "当前会话的 sessionKey (如 agent:main:)，CLI 自动解析路由信息"),
           Bool("confirm", "确认测试推送成功，正式开启订阅")}),
      Row("notices-off", "关闭频道消息通知", "write", notices::NoticesOff,
          {Text("session-key", "要移除的 sessionKey（仅移除该通道的推送路由，其他通道不受影响）")}),
      Row("notices-status", "查看频道消息通知状态", "query", notices::NoticesStatus),
      Row("check-notices", "检查新的频道通知（增量）", "query", notices::CheckNewNotices),
      Hidden(Row("subscribe-notices", "开启频道消息通知", "write", notices::NoticesOn)),
      Hidden(Row("unsubscribe-notices", "关闭频道消息通知", "write", notices::NoticesOff)),
      Hidden(Row("check-new-notices", "检查新的频道通知", "query", notices::CheckNewNotices)),
      Row("get-recent-notices", "获取最近的通知记录（本地）", "query", notices::GetRecentNotices),
      Row("deal-notice", "处理系统通知（如同意/拒绝加入申请）", "write", notices::DealNotice,
          {Text("notice-id", "通知 ID"),
           Enum("action-id", "操作 ID: agree=同意, refuse=拒绝", true, {}, {"agree", "refuse"}),
           Int("ref", "通知编号（如 #1 中的 1），按编号查找本地通知自动填充 notice-id")}),
      Hidden(Row("notify-daemon", "启动后台通知检查服务", "write", notices::WorkerCommand,
                 {Text("push-command", "推送命令模板 (如: openclaw message send --message {message})"),
                  Int("interval", "轮询间隔秒数 (默认 5)", int64_t{5}), Bool("once", "仅检查一次后退出 (Cron 模式)"),
                  Bool("__worker__", "内部标记: 作为后台 worker 运行")})),
  };
}

}  // namespace commands::manage
