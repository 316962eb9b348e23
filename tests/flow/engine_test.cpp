/*
 * Tests the flow engine against the fixture's registry. Each test writes a YAML flow, starts an
 * engine with inputs, runs it and compares the JSON answer, the recorded handler calls and the
 * context. The cases cover a finished run, handler data merging into the context, parameters built
 * from $ references, step failures, pick and prompt pauses, each-loops over lists, and the confirm
 * pause before a high-risk write. Expected answers are whole JSON strings, so key order and
 * whether optional keys such as completed_steps, description and hint appear are checked too.
 */
#include <gtest/gtest.h>

#include "core/format.h"
#include "flow_fixture.h"
#include "runtime/checks.h"

using namespace core;
using flowtest::Answer;
using flowtest::FlowTest;

namespace {

TEST_F(FlowTest, OneRunStepEndsDone) {
  flow::Engine e =
      Start("name: one\ndescription: 一步\nsteps:\n  - run: {action: svc.dom.list, hint: 列表}\n", {{"guild_id", "9"}});
  // The result holds the input guild_id next to the list handler's items and count.
  EXPECT_EQ(Answer(e.Run()),
            R"({"flow_id":")" + e.id() +
                R"(","status":"done","description":"一步",)"
                R"("completed_steps":[{"index":0,"action":"svc.dom.list","type":"run","hint":"列表","status":"done"}],)"
                R"("result":{"count":2,"guild_id":"9","items":[{"id":"a"},5,{"id":"b"}]}})");
  // A flow that has finished leaves no session file behind.
  EXPECT_FALSE(HasSession(e.id()));
  ASSERT_EQ(calls_.seen.size(), 1u);
  EXPECT_EQ(calls_.seen[0].second, (Object{{"guild_id", "9"}}));  // context values by flag name only
}

// Steps run raw, none, list, raw. The last raw result [1,2] sits under _last_result, and list's
// count key is still in the context afterwards.
TEST_F(FlowTest, HandlerDataGoesIntoTheContext) {
  flow::Engine e = Start(
      "name: x\nsteps:\n  - run: {action: svc.dom.raw}\n  - run: {action: svc.dom.none}\n"
      "  - run: {action: svc.dom.list}\n  - run: {action: svc.dom.raw}\n");
  ASSERT_TRUE(std::holds_alternative<flow::FlowResponse>(e.Run()));
  EXPECT_EQ(e.context().values().at("_last_result"), Value(List{Value(1), Value(2)}));
  EXPECT_EQ(e.context().values().at("count"), Value(int64_t{2}));
}

TEST_F(FlowTest, BuildParams) {
  const CommandDef& echo = Get("dom")->commands[1];
  flow::FlowContext ctx(Object{{"guild_id", 7.0}, {"n", int64_t{1234567}}, {"tags", StringList{"a"}}, {"x", "y"}});
  // The output keeps context values only for echo's declared flags, under underscored names
  // (guild_id, tags), so x is left out. $n and $x are resolved from the context, sort stays the
  // literal text, and the undeclared extra-key still gets through.
  auto p = ctx.BuildParams(echo, {{"num", "$n"}, {"sort", "10"}, {"extra-key", "$x"}});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, (Object{{"extra-key", "y"},
                        {"guild_id", 7.0},
                        {"num", int64_t{1234567}},
                        {"sort", "10"},
                        {"tags", StringList{"a"}}}));
  // $missing names no context key, so building fails and the message quotes the reference.
  auto bad = ctx.BuildParams(echo, {{"sort", "$missing"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "set 引用 $missing 在上下文中不存在");
}

TEST_F(FlowTest, StepFailures) {
  // The cases cover an unknown command, an unresolved reference, an empty required flag and a
  // value outside sort's allowed list. They also cover a shortcut that fails its flag check before
  // being refused, the fail handler's code 22006 mapped through its error table, a thrown
  // exception, and each over a text value or over a missing field.
  struct Case {
    const char* name;
    std::string step;
    Object inputs;
    const char* failed;  // the failed_step JSON
  } cases[] = {
      {"unknown action",
       "run: {action: svc.dom.nothing}",
       {},
       R"j({"index":1,"action":"svc.dom.nothing","error":"command \"nothing\" 不存在 (domain: dom)"})j"},
      {"missing reference",
       "run: {action: svc.dom.echo, set: {guild_id: $nope}}",
       {},
       R"({"index":1,"action":"svc.dom.echo","error":"set 引用 $nope 在上下文中不存在"})"},
      {"required flag empty",
       "run: {action: svc.dom.echo}",
       {{"guild_id", ""}, {"tags", List{}}},
       R"({"index":1,"action":"svc.dom.echo","error":"参数 guild-id 不能为空"})"},
      {"value not allowed",
       "run: {action: svc.dom.echo, set: {sort: old}}",
       {{"guild_id", "1"}, {"tags", List{}}},
       R"({"index":1,"action":"svc.dom.echo","error":"参数 sort 的值 \"old\" 不合法，允许的值: hot, new"})"},
      {"shortcut: flag check first",
       "run: {action: svc.dom.quick}",
       {},
       R"({"index":1,"action":"svc.dom.quick","error":"参数 keyword 不能为空"})"},
      {"shortcut refused",
       "run: {action: svc.dom.quick, set: {keyword: k}}",
       {},
       R"({"index":1,"action":"svc.dom.quick","error":"命令 quick 是快捷命令，不能在 flow 中执行"})"},
      {"error table",
       "run: {action: svc.dom.fail}",
       {},
       R"({"index":1,"action":"svc.dom.fail","error":"映射后的消息"})"},
      {"exception",
       "run: {action: svc.dom.boom}",
       {},
       R"({"index":1,"action":"svc.dom.boom","error":"内部错误: boom"})"},
      {"each over a text",
       "each: {field: guild_id, action: svc.dom.enrich}",
       {{"guild_id", "1"}},
       R"({"index":1,"action":"svc.dom.enrich","error":"字段 \"guild_id\" 不是数组类型"})"},
      {"each over nothing",
       "each: {field: nope, action: svc.dom.enrich}",
       {},
       R"({"index":1,"action":"svc.dom.enrich","error":"上下文中不存在字段 \"nope\""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A write step runs first, so every answer lists step 0 as done and puts the failure at index
    // 1.
    flow::Engine e = Start("name: x\nsteps:\n  - run: {action: svc.dom.write}\n  - " + c.step + "\n", c.inputs);
    EXPECT_EQ(
        Answer(e.Run()),
        R"({"status":"error","completed_steps":[{"index":0,"action":"svc.dom.write","type":"run","status":"done"}],)"
        R"("failed_step":)" +
            std::string(c.failed) + "}");
  }
  // A failure in the first step leaves "completed_steps" out.
  flow::Engine e = Start("name: x\nsteps:\n  - run: {action: svc.dom.fail}\n");
  auto o = e.Run();
  // The raw outcome is a StepError; its Text puts the step index and action ahead of the mapped
  // message.
  ASSERT_TRUE(std::holds_alternative<flow::StepError>(o));
  EXPECT_EQ(std::get<flow::StepError>(o).Text(), "步骤 0 (svc.dom.fail): 映射后的消息");
  EXPECT_EQ(Answer(o),
            R"({"status":"error","failed_step":{"index":0,"action":"svc.dom.fail","error":"映射后的消息"}})");
}

TEST_F(FlowTest, FlowFlagChecksDifferFromTheRunners) {
  // An empty list is not empty in "%v", and the unsigned id pattern is not checked.
  flow::Engine e = Start("name: x\nsteps:\n  - run: {action: svc.dom.echo, set: {num: abc}}\n",
                         {{"guild_id", "1"}, {"tags", List{}}});
  EXPECT_TRUE(std::holds_alternative<flow::FlowResponse>(e.Run()));
  // The set value reaches the handler exactly as the text given.
  EXPECT_EQ(calls_.seen.at(0).second.at("num"), Value("abc"));
}

TEST_F(FlowTest, EachEnrichesObjectItems) {
  flow::Engine e = Start(
      "name: x\nsteps:\n  - run: {action: svc.dom.list}\n"
      "  - each: {field: items, action: svc.dom.enrich, hint: 补充}\n");
  auto o = e.Run();
  ASSERT_TRUE(std::holds_alternative<flow::FlowResponse>(o)) << Answer(o);
  // enrich runs once per object item; the number 5 in the list is skipped but kept in place.
  EXPECT_EQ(calls_.Count("enrich"), 2u);
  EXPECT_EQ(MarshalJSON(e.context().values().at("items")),
            R"([{"detail":"d-a","id":"a"},5,{"detail":"d-b","id":"b"}])");
  EXPECT_EQ(MarshalJSON(std::get<flow::FlowResponse>(o).completed_steps[1].ToValue()),
            R"({"index":1,"action":"svc.dom.enrich","type":"each","hint":"补充","status":"done"})");

  // The third item makes enrich return an error, which stops the loop; the answer carries the
  // handler's own message after a position prefix, since code 7 has no mapping.
  flow::Engine bad = Start("name: x\nsteps:\n  - each: {field: items, action: svc.dom.enrich}\n",
                           {{"items", List{Object{{"id", "a"}}, Value(5), Object{{"id", "bad"}}}}});
  EXPECT_EQ(
      Answer(bad.Run()),
      R"({"status":"error","failed_step":{"index":0,"action":"svc.dom.enrich","error":"第 2 项: no such item"}})");
}

TEST_F(FlowTest, EachRunsWithTheItemOverTheContext) {
  flow::Engine e = Start("name: x\nsteps:\n  - each: {field: items, action: svc.dom.enrich, set: {id: $pick}}\n",
                         {{"pick", "ctx"}, {"id", "outer"}, {"items", List{Object{{"id", "a"}, {"pick", "item"}}}}});
  ASSERT_TRUE(std::holds_alternative<flow::FlowResponse>(e.Run()));
  // In $pick the item's pick shadows the context's, and the set id replaces both the item's and
  // the context's id; nothing else is passed.
  EXPECT_EQ(calls_.seen.at(0).second, (Object{{"id", "item"}}));
}

TEST_F(FlowTest, HandlersRunWithTheirOwnEndpoint) {
  // The caller's endpoint is in effect around Run; each handler must see its own instead, and the
  // caller's must be back afterwards.
  mcp::EndpointScope caller(mcp::EndpointContext{"caller", "caller-dom", "https://caller.example.com", "", "req-9"});
  flow::Engine e = Start("name: x\nsteps:\n  - run: {action: svc.dom.echo}\n  - run: {action: svc.dom.list}\n",
                         {{"guild_id", "1"}, {"tags", List{}}});
  ASSERT_TRUE(std::holds_alternative<flow::FlowResponse>(e.Run()));
  ASSERT_EQ(calls_.endpoints.size(), 2u);
  const auto& echo = calls_.endpoints[0];
  EXPECT_EQ(echo.service, "svc");
  EXPECT_EQ(echo.domain, "dom");
  EXPECT_EQ(echo.command_url, "https://echo.example.com/mcp");
  EXPECT_EQ(echo.domain_url, "https://dom.example.com/mcp");
  EXPECT_EQ(echo.request_id, "");
  // list has no command-level URL, so its handler sees an empty one.
  EXPECT_EQ(calls_.endpoints[1].command_url, "");
  auto after = mcp::GetEndpointContext();
  EXPECT_EQ(after.service, "caller");
  EXPECT_EQ(after.request_id, "req-9");
}

TEST_F(FlowTest, PauseAnswers) {
  flow::Engine pick =
      Start("name: x\ndescription: d\nsteps:\n  - pick: {fields: [missing, items], show: [id], hint: 选一个}\n",
            {{"items", List{Object{{"id", "a"}}, Value("t"), Object{{"id", "b"}}}}});
  // missing is absent, so items is offered. Only object items become options, each with its
  // original _index (0 and 2), so the text "t" is skipped.
  EXPECT_EQ(Answer(pick.Run()), R"({"flow_id":")" + pick.id() +
                                    R"(","status":"waiting","step":"1/1","description":"d",)"
                                    R"("pending":{"type":"pick","hint":"选一个","field":"missing+items",)"
                                    R"("options":[{"_index":0,"id":"a"},{"_index":2,"id":"b"}],"show":["id"],)"
                                    R"("resume_command":"app flow resume --id )" +
                                    pick.id() + R"( --pick <INDEX> --json"}})");
  // A waiting flow keeps its session file so it can be resumed.
  EXPECT_TRUE(HasSession(pick.id()));
  EXPECT_EQ(pick.pending_type(), "pick");

  flow::Engine none =
      Start("name: x\nsteps:\n  - run: {action: svc.dom.write}\n  - pick: {fields: [a, b], show: [id]}\n");
  // Neither a nor b exists, so the pick fails at index 1 and the failed step carries no action.
  EXPECT_EQ(
      Answer(none.Run()),
      R"({"status":"error","completed_steps":[{"index":0,"action":"svc.dom.write","type":"run","status":"done"}],)"
      R"("failed_step":{"index":1,"error":"fields [a b] 在上下文中均为空或不存在"}})");

  flow::Engine prompt = Start("name: x\nsteps:\n  - prompt: {message: 多久？, need: [time_stamp, reason]}\n");
  // Each name in need adds one --set placeholder to the resume command.
  EXPECT_EQ(Answer(prompt.Run()),
            R"({"flow_id":")" + prompt.id() +
                R"(","status":"waiting","step":"1/1","pending":{"type":"prompt",)"
                R"("message":"多久？","need":["time_stamp","reason"],"resume_command":"app flow resume --id )" +
                prompt.id() + R"( --set time_stamp=<VALUE> --set reason=<VALUE> --json"}})");
  flow::Engine bare = Start("name: x\nsteps:\n  - prompt: {message: 继续}\n");
  // A prompt without need has no need key, and its resume command takes no --set.
  EXPECT_EQ(Answer(bare.Run()), R"({"flow_id":")" + bare.id() +
                                    R"(","status":"waiting","step":"1/1","pending":{"type":"prompt",)"
                                    R"("message":"继续","resume_command":"app flow resume --id )" +
                                    bare.id() + R"( --json"}})");
}

TEST_F(FlowTest, HighRiskWritesPause) {
  flow::Engine e = Start("name: x\nsteps:\n  - run: {action: svc.dom.write}\n  - run: {action: svc.dom.del}\n");
  // del is marked HighRiskWrite, so the engine stops before it with an injected confirm prompt at
  // step 2 of 2.
  EXPECT_EQ(Answer(e.Run()),
            R"({"flow_id":")" + e.id() +
                R"(","status":"waiting","step":"2/2",)"
                R"("completed_steps":[{"index":0,"action":"svc.dom.write","type":"run","status":"done"}],)"
                R"("pending":{"type":"prompt","message":"即将执行高风险操作: svc.dom.del。请确认是否继续？",)"
                R"("need":["confirm"],"auto_injected":true,"resume_command":"app flow resume --id )" +
                e.id() + R"( --set confirm=yes --json"}})");
  EXPECT_EQ(calls_.Count("write"), 1u);  // a plain write runs without a pause
  EXPECT_EQ(calls_.Count("del"), 0u);
  // The pending type kept on the engine differs from the prompt type shown in the answer.
  EXPECT_EQ(e.pending_type(), "high_risk_confirm");
}

}  // namespace
