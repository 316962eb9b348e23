/*
 * Drives flow::Engine through pauses and resumes against the FlowTest fixture's fake commands,
 * whose calls are recorded in calls_. An engine from Start runs until a pick, a prompt or a
 * high-risk command pauses it, and the pause is saved to a session file. Reload then builds a
 * fresh engine from that file, as a later process would, and Resume answers the pause. The tests
 * check the saved file's bytes and modes, the output rendered by Answer, how often each command
 * ran, and when the session file is kept or removed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "effects/effects.h"
#include "flow_fixture.h"
#include "support/fake_processes.h"

using namespace core;
using flowtest::Answer;
using flowtest::FlowTest;
using testsupport::FileMode;
using testsupport::ReadText;

namespace {

// The list command fills items with three entries, and the middle one is not an object, so the
// pick can be answered well or badly. The write command after the pick runs without any confirm,
// since the flow reaches done.
const std::string kPickFlow =
    "name: x\nsteps:\n  - run: {action: svc.dom.list}\n  - pick: {field: items, show: [id]}\n"
    "  - run: {action: svc.dom.write}\n";

// Throws instead of returning an error so a test can chain Reload(id).Resume(...). A throw fails
// the test and shows the message.
flow::Engine Reload(const std::string& id) {
  auto e = flow::NewEngineFromSession(id);
  if (!e.ok()) throw std::runtime_error(e.error().message());
  return std::move(*e);
}

TEST_F(FlowTest, PickResume) {
  flow::Engine e = Start(kPickFlow);
  ASSERT_TRUE(std::holds_alternative<flow::FlowResponse>(e.Run()));
  const std::string id = e.id();
  // The sessions folder is private to its owner, and each session file is readable and writable
  // only by its owner.
  EXPECT_EQ(FileMode(flow::FlowsDir()), 0700u);
  EXPECT_EQ(FileMode(SessionPath(id)), 0600u);
  // The saved file records the flow path and version (both checked on reload), the paused step's
  // index, the whole context, the completed steps and the kind of answer the pause waits for.
  EXPECT_EQ(
      ReadText(SessionPath(id)),
      R"({"flow":")" + home_.path() +
          R"(/f.yaml","version":1,"step":1,)"
          R"("ctx":{"count":2,"items":[{"id":"a"},5,{"id":"b"}]},)"
          R"("completed":[{"index":0,"action":"svc.dom.list","type":"run","status":"done"}],"pending_type":"pick"})");

  // Failed resumes leave the file as it was.
  const std::string before = ReadText(SessionPath(id));
  // The list holds 3 items, so 5 and -1 are out of range, and index 1 picks the number 5. Answers
  // are passed each time to show they never stand in for a pick.
  struct Bad {
    std::optional<int64_t> pick;
    const char* error;
  } bad[] = {
      {std::nullopt, "pick 步骤需要 --pick 参数"},
      {5, "pick 索引 5 超出范围 (共 3 项)"},
      {-1, "pick 索引 -1 超出范围 (共 3 项)"},
      {1, "pick 的选中项不是对象类型"},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(Answer(Reload(id).Resume(b.pick, flow::Answers{{"x", "y"}})), std::string("error: ") + b.error);
    // Each failure must leave the saved session untouched, so the next case reloads the same
    // pause.
    EXPECT_EQ(ReadText(SessionPath(id)), before);
  }

  flow::Engine r = Reload(id);
  // Index 2 picks {"id":"b"}. Its fields join the context, so id appears in the result next to the
  // write command's written field.
  auto o = r.Resume(2, std::nullopt);
  EXPECT_EQ(Answer(o), R"({"flow_id":")" + id +
                           R"(","status":"done","completed_steps":[)"
                           R"({"index":0,"action":"svc.dom.list","type":"run","status":"done"},)"
                           R"({"index":1,"type":"pick","status":"done"},)"
                           R"({"index":2,"action":"svc.dom.write","type":"run","status":"done"}],)"
                           R"("result":{"count":2,"id":"b","items":[{"id":"a"},5,{"id":"b"}],"written":true}})");
  // A finished flow deletes its session.
  EXPECT_FALSE(HasSession(id));
}

TEST_F(FlowTest, ResumeAfterTheEndIsNotFound) {
  flow::Engine e = Start(kPickFlow);
  e.Run();
  // Resuming at the pick runs the flow to its end. After that the id no longer loads, with the
  // same message an unknown id gets.
  ASSERT_TRUE(std::holds_alternative<flow::FlowResponse>(Reload(e.id()).Resume(0, std::nullopt)));
  auto again = flow::NewEngineFromSession(e.id());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "flow session \"" + e.id() + "\" 不存在或已过期");
}

TEST_F(FlowTest, PromptResumeStoresAnswersAsText) {
  flow::Engine e =
      Start("name: x\nsteps:\n  - prompt: {message: m, need: [time_stamp]}\n  - run: {action: svc.dom.echo}\n",
            {{"tags", List{}}});
  e.Run();
  flow::Engine r = Reload(e.id());
  // 7 is a pick index and is ignored at a prompt. Answers are stored as text even when numeric. A
  // key the prompt did not ask for (guild_id) still enters the context and reaches the next
  // command's arguments.
  auto o = r.Resume(7, flow::Answers{{"time_stamp", "3600"}, {"guild_id", "42"}});
  ASSERT_TRUE(std::holds_alternative<flow::FlowResponse>(o)) << Answer(o);
  EXPECT_EQ(r.context().values().at("time_stamp"), Value("3600"));
  EXPECT_EQ(calls_.seen.at(0).second.at("guild_id"), Value("42"));
  EXPECT_EQ(MarshalJSON(std::get<flow::FlowResponse>(o).completed_steps[0].ToValue()),
            R"({"index":0,"type":"prompt","status":"done"})");
}

TEST_F(FlowTest, HighRiskConfirmAndCancel) {
  const std::string yaml =
      "name: x\nsteps:\n  - run: {action: svc.dom.write}\n  - run: {action: svc.dom.del, set: {id: '1'}}\n"
      "  - run: {action: svc.dom.del, set: {id: '2'}}\n";
  // write runs freely, while each del pauses for a confirm before it runs, with one pause per
  // step.
  flow::Engine e = Start(yaml);
  e.Run();
  // Anything but confirm=yes cancels.
  for (const auto& answers : std::vector<std::optional<flow::Answers>>{
           std::nullopt, flow::Answers{}, flow::Answers{{"other", "yes"}}, flow::Answers{{"confirm", "YES"}}}) {
    flow::Engine again = Start(yaml);
    again.Run();
    EXPECT_EQ(Answer(Reload(again.id()).Resume(std::nullopt, answers)),
              R"({"flow_id":")" + again.id() +
                  R"(","status":"error",)"
                  R"("completed_steps":[{"index":0,"action":"svc.dom.write","type":"run","status":"done"}],)"
                  R"("failed_step":{"index":1,"action":"svc.dom.del","error":"用户取消了高风险操作"}})");
    EXPECT_FALSE(HasSession(again.id()));
  }
  EXPECT_EQ(calls_.Count("del"), 0u);

  // Confirmed: this step runs, the next high-risk step pauses again.
  flow::Engine r = Reload(e.id());
  auto o = r.Resume(std::nullopt, flow::Answers{{"confirm", "yes"}});
  ASSERT_TRUE(std::holds_alternative<flow::FlowResponse>(o));
  // After the first confirmed del, the second del pauses at step 3 of 3 and the session stays.
  EXPECT_EQ(std::get<flow::FlowResponse>(o).status, "waiting");
  EXPECT_EQ(std::get<flow::FlowResponse>(o).step, "3/3");
  EXPECT_EQ(calls_.Count("del"), 1u);
  auto done = Reload(e.id()).Resume(std::nullopt, flow::Answers{{"confirm", "yes"}});
  EXPECT_EQ(std::get<flow::FlowResponse>(done).status, "done");
  EXPECT_EQ(calls_.Count("del"), 2u);
}

TEST_F(FlowTest, EachOverAHighRiskCommandPausesOnceBeforeTheFirstItem) {
  flow::Engine e = Start("name: x\nsteps:\n  - each: {field: items, action: svc.dom.del}\n",
                         {{"items", List{Object{{"id", "1"}}, Object{{"id", "2"}}, Object{{"id", "3"}}}}});
  auto paused = e.Run();
  // The confirm the each step needs is reported as auto_injected, and no del has run before it.
  EXPECT_EQ(std::get<flow::FlowResponse>(paused).pending->auto_injected, true);
  EXPECT_EQ(calls_.Count("del"), 0u);
  auto o = Reload(e.id()).Resume(std::nullopt, flow::Answers{{"confirm", "yes"}});
  ASSERT_TRUE(std::holds_alternative<flow::FlowResponse>(o)) << Answer(o);
  EXPECT_EQ(std::get<flow::FlowResponse>(o).status, "done");
  // One confirm covers all three items.
  EXPECT_EQ(calls_.Count("del"), 3u);

  // Nothing to delete: no pause.
  flow::Engine empty =
      Start("name: x\nsteps:\n  - each: {field: items, action: svc.dom.del}\n", {{"items", List{Value(1)}}});
  EXPECT_EQ(std::get<flow::FlowResponse>(empty.Run()).status, "done");
}

TEST_F(FlowTest, FailedStepAfterResumeKeepsTheOlderSession) {
  // Agents retry by resuming the same id: the steps since that pause run again.
  flow::Engine e = Start("name: x\nsteps:\n  - run: {action: svc.dom.del}\n  - run: {action: svc.dom.fail}\n");
  e.Run();
  // The step error leaves the file as it was saved before this resume. A retry therefore reloads
  // the pause before del, and del runs again, two calls in all.
  const std::string before = ReadText(SessionPath(e.id()));
  auto o = Reload(e.id()).Resume(std::nullopt, flow::Answers{{"confirm", "yes"}});
  ASSERT_TRUE(std::holds_alternative<flow::StepError>(o));
  EXPECT_EQ(ReadText(SessionPath(e.id())), before);
  Reload(e.id()).Resume(std::nullopt, flow::Answers{{"confirm", "yes"}});
  EXPECT_EQ(calls_.Count("del"), 2u);
}

TEST_F(FlowTest, ReloadChecks) {
  flow::Engine e = Start(kPickFlow);
  e.Run();
  const std::string id = e.id();
  // Here the file is edited between pause and reload. A version other than the saved 1 refuses the
  // session, and so does a file with fewer steps than the saved index.
  WriteFlow("name: x\nversion: 2\nsteps:\n  - run: {action: svc.dom.list}\n  - pick: {field: items, show: [id]}\n");
  auto r = flow::NewEngineFromSession(id);
  EXPECT_EQ(r.error().message(), "flow 版本不匹配: session 中为 1, 文件为 2");
  WriteFlow("name: x\nsteps:\n  - run: {action: svc.dom.list}\n");
  EXPECT_EQ(flow::NewEngineFromSession(id).error().message(), "session 中的 step 索引 1 超出范围 (共 1 步)");
  // Edited so that the paused step is a run step: resuming refuses.
  WriteFlow("name: x\nsteps:\n  - run: {action: svc.dom.list}\n  - run: {action: svc.dom.list}\n");
  EXPECT_EQ(Answer(Reload(id).Resume(0, std::nullopt)), "error: 当前步骤 1 不是 pick/prompt 类型，无法 resume");
  std::filesystem::remove(home_.path() + "/f.yaml");
  EXPECT_EQ(flow::NewEngineFromSession(id).error().message(),
            "重新加载 flow 文件失败: 读取 flow 文件失败: open " + home_.path() + "/f.yaml: no such file or directory");
  // A failed reload keeps the session file, so the flow can still be resumed once the file is
  // restored.
  EXPECT_TRUE(HasSession(id));
  EXPECT_EQ(flow::NewEngineFromSession("f-1234").error().message(), "flow session \"f-1234\" 不存在或已过期");
}

// A run killed before renaming its temporary file leaves it behind under a
// name no later run uses; the next save of any run removes it once its
// writer is gone.
TEST_F(FlowTest, SaveRemovesOtherRunsLeftoversOfDeadWriters) {
  // Process liveness comes from the fake, where only 4242 counts as running. So the leftover whose
  // name carries 31337 after tmp- belongs to a writer that is gone, and the one carrying 4242 does
  // not.
  testsupport::FakeProcesses procs;
  procs.alive = {4242};
  effects::Override fx;
  fx.processes(procs);
  const std::string dead = flow::FlowsDir() + "/f-0badf00d.json.tmp-31337-a1b2c3d4e5f6";
  const std::string live = flow::FlowsDir() + "/f-0badf00d.json.tmp-4242-a1b2c3d4e5f6";
  std::filesystem::create_directories(flow::FlowsDir());
  // Both files exist before any session is saved, so it is the fresh run's first save that removes
  // the dead one.
  for (const auto& f : {dead, live}) std::ofstream(f) << "{";
  flow::Engine e = Start(kPickFlow);
  e.Run();
  ASSERT_TRUE(HasSession(e.id()));
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
}

// The saved pause was for confirming del. After the edit, the resume still answers that pause, and
// with no confirm it is cancelled. failed_step carries no action because step 0 is now a prompt.
TEST_F(FlowTest, CancelAfterTheFileWasEdited) {
  flow::Engine e = Start("name: x\nsteps:\n  - run: {action: svc.dom.del}\n");
  e.Run();
  WriteFlow("name: x\nsteps:\n  - prompt: {message: m}\n");
  EXPECT_EQ(
      Answer(Reload(e.id()).Resume(std::nullopt, std::nullopt)),
      R"({"flow_id":")" + e.id() + R"(","status":"error","failed_step":{"index":0,"error":"用户取消了高风险操作"}})");
}

// The session file keeps context numbers as JSON numbers, and they read back as doubles even when
// whole. Written out again, 1234567 and 2 still print without a fraction.
TEST_F(FlowTest, ContextNumbersReadBackAsDoubles) {
  flow::Engine e =
      Start("name: x\nsteps:\n  - prompt: {message: m}\n", {{"big", int64_t{1234567}}, {"two", int64_t{2}}});
  e.Run();
  flow::Engine r = Reload(e.id());
  EXPECT_TRUE(r.context().values().at("two").is_double());
  EXPECT_EQ(Answer(r.Resume(std::nullopt, std::nullopt)),
            R"({"flow_id":")" + e.id() +
                R"(","status":"done","completed_steps":[{"index":0,"type":"prompt","status":"done"}],)"
                R"("result":{"big":1234567,"two":2}})");
}

// DryRun reports each step as planned without resolving actions, so no.such.cmd and bad pass. It
// saves no session and calls nothing. Only the run and each entries carry action and hint; the
// pick's hint is not shown.
TEST_F(FlowTest, DryRunPlansEveryStep) {
  flow::Engine e = Start(
      "name: x\ndescription: d\nsteps:\n  - run: {action: no.such.cmd, hint: h}\n  - pick: {field: f, show: [a], hint: "
      "x}\n"
      "  - prompt: {message: m}\n  - each: {field: f, action: bad, hint: e}\n");
  EXPECT_EQ(MarshalJSON(e.DryRun().ToValue()),
            R"({"flow_id":")" + e.id() +
                R"(","status":"dry_run","description":"d","completed_steps":[)"
                R"({"index":0,"action":"no.such.cmd","type":"run","hint":"h","status":"planned"},)"
                R"({"index":1,"type":"pick","status":"planned"},{"index":2,"type":"prompt","status":"planned"},)"
                R"({"index":3,"action":"bad","type":"each","hint":"e","status":"planned"}]})");
  EXPECT_FALSE(HasSession(e.id()));
  EXPECT_TRUE(calls_.seen.empty());
}

}  // namespace
