// The field descriptions that `flow schema` answers.
#include "cmd/flow.h"

namespace cmd {
namespace {

// Every field is the same {type, required, desc} record. required is a string ("true", "false" or
// kOneOf), not a bool.
core::Value Field(const char* type, const char* required, const char* desc) {
  return core::Object{{"type", type}, {"required", required}, {"desc", desc}};
}

// This is the shared "required" value for pick's field and fields, which are alternatives: exactly
// one of the two is given.
constexpr const char* kOneOf = "field 或 fields 二选一";

}  // namespace

// Six sections: flow, input, run, pick, prompt and each. Their descriptions say that set values
// starting with "$" are taken from the context while others are literals, and each.action and
// each.set point back to run's formats.
core::Object FlowSchema() {
  return core::Object{
      {"flow",
       core::Object{
           {"name", Field("string", "true", "flow 名称")},
           {"description", Field("string", "false", "一句话描述这个 flow 做什么，AI 会看到")},
           {"inputs", Field("array", "false", "输入参数列表，调用时通过 --set 传入")},
           {"steps", Field("array", "true", "步骤列表，每一步必须是 run、pick、prompt 之一")},
       }},
      {"input",
       core::Object{
           {"name", Field("string", "true",
                          "参数名，必须是 snake_case 且与目标命令的 flag 名一致（flag guild-id 对应 guild_id）")},
           {"desc", Field("string", "false", "参数说明")},
           {"required", Field("bool", "false", "是否必填，默认 false")},
           {"default", Field("string", "false", "默认值")},
       }},
      {"run",
       core::Object{
           {"action", Field("string", "true", "命令路径，格式 service.domain.command，例如 kiv.feed.get-guild-feeds")},
           {"set", Field("map[string]string", "false", "参数覆盖：$field 从上下文取值，不带 $ 的值是字面量")},
           {"hint", Field("string", "false", "给 AI 看的说明：这一步做什么、返回哪些字段")},
       }},
      {"pick",
       core::Object{
           {"field", Field("string", kOneOf, "从上下文中的哪个列表里选择")},
           {"fields",
            Field("[]string", kOneOf, "从多个列表合并后选择，例如 created_guilds、managed_guilds、joined_guilds")},
           {"show", Field("[]string", "true", "展示给用户的字段；返回的选项包含全部字段和 _index")},
           {"hint", Field("string", "false", "给 AI 或用户的选择提示")},
       }},
      {"prompt",
       core::Object{
           {"message", Field("string", "true", "提示文字，或给 AI 的指令")},
           {"need", Field("[]string", "false", "需要收集的字段名；为空表示不需要用户输入，AI 直接继续")},
       }},
      {"each",
       core::Object{
           {"field", Field("string", "true", "遍历上下文中的哪个列表；必须由前面的步骤产生且是列表，否则该步骤失败")},
           {"action", Field("string", "true", "对每一项执行的命令路径，格式同 run.action")},
           {"set", Field("map[string]string", "false", "参数覆盖，同 run.set")},
           {"hint", Field("string", "false", "给 AI 看的说明：这一步做什么")},
       }},
  };
}

}  // namespace cmd
