/*
 * Tests the shortcut kit used to build multi-step commands, with session tests running in a
 * temporary home. It covers the waiting and done answer shapes, pick options that keep each item's
 * stored position, index parsing and selection, --set parsing, and params saved for a resume.
 * Session files are checked for permissions, id checks, damage reports and removal of temporary
 * leftovers. DemoRun then drives the whole path through cli::Command: the first run saves a
 * session and answers waiting, and later runs load it by --resume-id, pick an item and delete it
 * once done.
 */
#include "shortcut/shortcut.h"
#include "effects/effects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/cli.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "core/json.h"
#include "core/params.h"
#include "core/registry.h"
#include "shortcut/store.h"
#include "support/fake_processes.h"
#include "support/temp_home.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

using testsupport::FileMode;
using testsupport::ReadText;

// Creates the parent folders first, so a test can place files in the sessions folder before any
// Save has created it.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The path the store is expected to use for an id; tests check a session's existence and content
// through it.
std::string SessionFile(const std::string& id) { return shortcut::SessionsDir() + "/" + id + ".json"; }

TEST(ShortcutAnswers, WaitingAndDoneShapes) {
  shortcut::Session s;
  s.id = "s-0123abcd";
  shortcut::Pending pick;
  pick.type = "pick";
  pick.resume_command = "";
  // With total 0 the "step" key is left out, and empty hint, options and show are omitted, but
  // resume_command is written even when empty.
  EXPECT_EQ(MarshalJSON(shortcut::Waiting(s, 0, pick).ToValue()),
            R"({"status":"waiting","id":"s-0123abcd","pending":{"type":"pick","resume_command":""}})");
  pick.hint = "选一个";
  pick.options = {{{"_index", 0}, {"name", "a"}}};
  pick.show = {"name"};
  pick.resume_command = "app demo --resume-id s-0123abcd --pick <INDEX> --json";
  // The step is shown one-based against the total: step 0 of 3 gives "1/3", and later step 1 of 2
  // gives "2/2".
  EXPECT_EQ(MarshalJSON(shortcut::Waiting(s, 3, pick).ToValue()),
            R"({"status":"waiting","id":"s-0123abcd","step":"1/3","pending":{"type":"pick","hint":"选一个",)"
            R"("options":[{"_index":0,"name":"a"}],"show":["name"],)"
            R"("resume_command":"app demo --resume-id s-0123abcd --pick <INDEX> --json"}})");
  shortcut::Pending prompt;
  prompt.type = "prompt";
  prompt.message = "禁言多久？";
  prompt.need = {"time_stamp"};
  prompt.resume_command = "x";
  s.step = 1;
  EXPECT_EQ(MarshalJSON(shortcut::Waiting(s, 2, prompt).ToValue()),
            R"({"status":"waiting","id":"s-0123abcd","step":"2/2","pending":{"type":"prompt",)"
            R"("message":"禁言多久？","need":["time_stamp"],"resume_command":"x"}})");
  // 2.0 marshals as 2, and a null result drops the "result" key entirely.
  EXPECT_EQ(MarshalJSON(shortcut::Done(Object{{"ok", 2.0}}).ToValue()), R"({"status":"done","result":{"ok":2}})");
  EXPECT_EQ(MarshalJSON(shortcut::Done(Value()).ToValue()), R"({"status":"done"})");
}

TEST(ShortcutPick, OptionsKeepStoredPositions) {
  Value list = List{Object{{"n", "a"}}, Value("text"), Object{{"n", "b"}}};
  // The non-object "text" at position 1 is skipped, but positions are not renumbered. "b" keeps
  // _index 2, the value SelectByIndex later receives.
  auto opts = shortcut::BuildPickOptions(list);
  ASSERT_EQ(opts.size(), 2u);
  EXPECT_EQ(opts[0].at("_index"), Value(0));
  EXPECT_EQ(opts[1].at("_index"), Value(2));
  EXPECT_EQ(opts[1].at("n"), Value("b"));
  // _index is added to copies; the source list's objects are left untouched.
  EXPECT_EQ(list.as_list()[0].as_object().count("_index"), 0u);
  EXPECT_TRUE(shortcut::BuildPickOptions(ObjectList{{{"x", 1}}}).at(0).count("_index"));
}

TEST(ShortcutPick, SelectByIndex) {
  const Object ctx{{"items", List{Object{{"n", "a"}}, Value(5), Object{{"n", "c"}}, Object{}}}};
  struct Case {
    const char* key;
    int64_t index;
    const char* error;  // "" when it selects
  } cases[] = {
      {"items", -1, "pick 索引 -1 超出范围 (共 4 项)"},
      {"items", 4, "pick 索引 4 超出范围 (共 4 项)"},
      {"items", 1, "pick 的选中项不是对象类型"},
      {"missing", 0, "pick 索引 0 超出范围 (共 0 项)"},
      {"items", 2, ""},
  };
  for (const auto& c : cases) {
    auto r = shortcut::SelectByIndex(ctx, c.key, c.index);
    EXPECT_EQ(r.ok() ? "" : r.error().message(), c.error) << c.index;
  }
  auto r = shortcut::SelectByIndex(ctx, "items", 2);
  ASSERT_TRUE(r.ok());
  // The result points at the object stored inside ctx, not at a copy.
  EXPECT_EQ(*r, &ctx.at("items").as_list()[2].as_object());  // the stored item itself
}

TEST(ShortcutPick, ReadPickIndex) {
  struct Case {
    const char* text;
    int64_t want;
    bool ok;
  } cases[] = {
      {"2", 2, true},
      {"2abc", 2, true},
      {"  -1", -1, true},
      {"+7 x", 7, true},
      {"-9223372036854775808", INT64_MIN, true},
      {"abc", 0, false},
      {"", 0, false},
      {"-", 0, false},
      {" x1", 0, false},
      {"9223372036854775808", 0, false},
  };
  for (const auto& c : cases) {
    auto r = shortcut::ReadPickIndex(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(*r, c.want) << c.text;
    else
      EXPECT_EQ(r.error().message(), std::string("--pick 值必须是数字: ") + c.text);
  }
}

TEST(ShortcutParams, ApplySet) {
  struct Case {
    const char* name;
    Value set;
    Object want;
  } cases[] = {
      {"one text", "time_stamp=3600", {{"time_stamp", "3600"}, {"keep", "k"}}},
      {"key trimmed, value untouched", StringList{" a = b=c"}, {{"a", " b=c"}, {"keep", "k"}}},
      {"skipped entries", StringList{"=x", "novalue", " =y", "ok=1"}, {{"ok", "1"}, {"keep", "k"}}},
      {"mixed list: non-empty texts only", List{Value(1), Value(""), Value("m=2")}, {{"m", "2"}, {"keep", "k"}}},
      {"replaces an existing value", "keep=new", {{"keep", "new"}}},
      {"other types give nothing", Value(3.0), {{"keep", "k"}}},
  };
  for (const auto& c : cases) {
    Object p{{"keep", "k"}, {"set", c.set}};
    shortcut::ApplySet(p);
    EXPECT_EQ(Value(p), Value(c.want)) << c.name;
  }
  Object none{{"keep", "k"}};
  shortcut::ApplySet(none);
  EXPECT_EQ(Value(none), Value(Object{{"keep", "k"}}));
}

TEST(ShortcutParams, SaveAndRestore) {
  shortcut::Session s = shortcut::New("demo");
  // With nothing saved yet, RestoreParams returns the current params unchanged.
  EXPECT_EQ(shortcut::RestoreParams(s, {{"a", 1}}), (Object{{"a", 1}}));
  // SaveParams keeps only real inputs under context["_params"]; the resume_id, pick and set
  // control keys are dropped.
  shortcut::SaveParams(s, {{"keyword", "x"}, {"resume_id", "s-1"}, {"pick", "0"}, {"set", "a=b"}});
  EXPECT_EQ(s.context.at("_params"), Value(Object{{"keyword", "x"}}));
  // The current call wins on conflict (keyword y replaces the saved x), and its resume_id and pick
  // are kept alongside.
  Object resumed = shortcut::RestoreParams(s, {{"resume_id", "s-2"}, {"pick", "1"}, {"keyword", "y"}});
  EXPECT_EQ(resumed, (Object{{"keyword", "y"}, {"pick", "1"}, {"resume_id", "s-2"}}));
}

class ShortcutSessionTest : public ::testing::Test {
 protected:
  testsupport::TempHome home_;
};

TEST_F(ShortcutSessionTest, SaveLoadDelete) {
  shortcut::Session s = shortcut::New("search-and-join");
  // New gives each session a fresh id of the form the id check accepts; two calls never share one
  // in this test.
  EXPECT_TRUE(shortcut::IsSessionID(s.id)) << s.id;
  EXPECT_NE(shortcut::New("x").id, s.id);
  s.step = 1;
  s.context["guilds"] = List{Object{{"id", int64_t{1234567}}}};
  ASSERT_FALSE(s.Save());
  // The sessions folder is private to the user (0700) and each session file is 0600.
  EXPECT_EQ(FileMode(shortcut::SessionsDir()), 0700u);
  EXPECT_EQ(FileMode(SessionFile(s.id)), 0600u);
  EXPECT_EQ(ReadText(SessionFile(s.id)),
            R"({"id":")" + s.id + R"(","command":"search-and-join","step":1,"context":{"guilds":[{"id":1234567}]}})");

  auto back = shortcut::Load(s.id);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->command, "search-and-join");
  EXPECT_EQ(back->step, 1);
  // Numbers come back as doubles.
  EXPECT_TRUE(back->context.at("guilds").as_list()[0].as_object().at("id").is_double());

  // Delete is idempotent: a second call on a removed file reports nothing.
  back->Delete();
  EXPECT_FALSE(fs::exists(SessionFile(s.id)));
  back->Delete();  // already gone: silent
  EXPECT_EQ(shortcut::Load(s.id).error().message(), "shortcut session \"" + s.id + "\" 不存在或已过期");
}

TEST_F(ShortcutSessionTest, LoadRefusesOtherIdsAndDamagedFiles) {
  fs::create_directories(shortcut::SessionsDir());
  // A file one level above the sessions folder. The traversal ids below must not reach it.
  WriteText(home_.path() + "/.mivocli/secret.json", R"({"id":"s-00000000"})");
  for (const char* id :
       {"s-0000000", "s-0000000g", "S-00000000", "s-ABCDEF01", "s-00000000/../../secret", "../secret", "s-12345678"}) {
    auto r = shortcut::Load(id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "shortcut session " + Quote(id) + " 不存在或已过期");
  }
  struct Case {
    const char* content;
    const char* prefix;
  } cases[] = {
      {"{not json", "session 数据损坏: "},
      {"[1]", "session 数据损坏: 内容不是 JSON 对象"},
      {R"({"step":"1"})", "session 数据损坏: 字段 \"step\" 的类型不对"},
      {R"({"step":1.5})", "session 数据损坏: 字段 \"step\" 的类型不对"},
      {R"({"context":[]})", "session 数据损坏: 字段 \"context\" 的类型不对"},
  };
  for (const auto& c : cases) {
    WriteText(SessionFile("s-0000beef"), c.content);
    auto r = shortcut::Load("s-0000beef");
    ASSERT_FALSE(r.ok()) << c.content;
    // rfind(prefix, 0) == 0 is a starts-with test, since the parser's own text after the prefix
    // varies.
    EXPECT_EQ(r.error().message().rfind(c.prefix, 0), 0u) << r.error().message();
  }
  // The file's own id does not redirect later writes.
  WriteText(SessionFile("s-0000beef"), R"({"id":"s-11111111","step":0,"context":null})");
  auto r = shortcut::Load("s-0000beef");
  ASSERT_TRUE(r.ok());
  // The id comes from the requested file name, not from the "id" inside the file, so the Save
  // below writes back to the same file.
  EXPECT_EQ(r->id, "s-0000beef");
  ASSERT_FALSE(r->Save());
  EXPECT_FALSE(fs::exists(SessionFile("s-11111111")));
}

// A save killed between its temporary file and the rename leaves
// "<id>.json.tmp-<pid>-<hex>" behind; the next save or load of any session
// removes the leftovers of dead writers and keeps those of live ones.
TEST_F(ShortcutSessionTest, SaveAndLoadSweepLeftoversOfDeadWriters) {
  testsupport::FakeProcesses procs;
  // Only pid 4242 is reported alive; 31337 counts as dead.
  procs.alive = {4242};
  effects::Override fx;
  fx.processes(procs);
  const std::string dir = shortcut::SessionsDir();
  const std::string dead = dir + "/s-0badf00d.json.tmp-31337-a1b2c3d4e5f6";
  const std::string live = dir + "/s-0badf00d.json.tmp-4242-a1b2c3d4e5f6";
  // The current process's pid is not in the alive table, yet its leftover survives the sweep.
  const std::string own = dir + "/s-12345678.json.tmp-" + std::to_string(::getpid()) + "-00ff";
  // The suffix after the pid is not hex, so this name is not treated as a save's temporary file.
  const std::string other = dir + "/s-0badf00d.json.tmp-31337-not-hex";
  for (const auto& f : {dead, live, own, other}) WriteText(f, "{\"partial\":");

  shortcut::Session s = shortcut::New("search-and-join");
  ASSERT_FALSE(s.Save());
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(own));
  EXPECT_TRUE(fs::exists(other));  // not a temporary file of a save

  // Recreated to show that a Load sweeps as well as a Save.
  WriteText(dead, "{");
  ASSERT_TRUE(shortcut::Load(s.id).ok());
  EXPECT_FALSE(fs::exists(dead));
  WriteText(dead, "{");
  EXPECT_FALSE(shortcut::Load("s-0badf00d").ok());  // a missing session sweeps too
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(own));
}

TEST(ShortcutStore, WithoutHomeBelowTheWorkingFolder) {
  effects::Override fx;
  fx.home("");
  // With no home folder, the sessions folder falls back to a path relative to the working folder.
  EXPECT_EQ(shortcut::SessionsDir(), ".mivocli/shortcuts");
}

}  // namespace

namespace {

// A two-step shortcut built from the kit the way the real ones are: pick one
// of the fetched items, then answer with it.
Error DemoRun(cli::Command& cmd, const std::vector<std::string>&) {
  // The --json flag given in every run makes the mode JSON.
  EXPECT_TRUE(shortcut::DetectMode(cmd).IsJSON());
  // Flag names turn into underscore keys here, which is why the code reads "resume_id" rather than
  // "resume-id".
  Object params = ResolveParams(cmd, {});
  std::string resume_id = GetStr(params, "resume_id");
  if (resume_id.empty()) {
    // A non-object sits at position 1, so the answer offers indices 0 and 2. Picking 1 later fails
    // on its type rather than on its range.
    List items = {Object{{"guild_id", "g1"}, {"name", "A"}}, Value("not an object"),
                  Object{{"guild_id", "g2"}, {"name", "B"}}};
    shortcut::Session s = shortcut::New("demo");
    s.context["items"] = items;
    // Params are saved into the context before Save, so the keyword reaches the final result on
    // resume.
    shortcut::SaveParams(s, params);
    if (Error err = s.Save()) return WriteError(err);
    shortcut::Pending p;
    p.type = "pick";
    p.hint = "选择频道";
    p.options = shortcut::BuildPickOptions(items);
    p.show = {"name"};
    // CLICommand puts the binary name set in SetUp ("app") in front of these arguments.
    p.resume_command = CLICommand({"demo", "--resume-id", s.id, "--pick", "<INDEX>", "--json"});
    return WriteOk(shortcut::Waiting(s, 2, p).ToValue());
  }
  auto s = shortcut::Load(resume_id);
  if (!s.ok()) return WriteError(s.error());
  // Only step 0 exists. A session at any other step is deleted before erroring, so the bad session
  // does not linger.
  if (s->step != 0) {
    s->Delete();
    return WriteError(Error::Plain(Format("未知的步骤 %d", {s->step})));
  }
  Object merged = shortcut::RestoreParams(*s, params);
  auto index = shortcut::ReadPickIndex(GetStr(merged, "pick"));
  // Bad index errors return without deleting the session, so the same id can be resumed with
  // another pick.
  if (!index.ok()) return WriteError(index.error());
  auto item = shortcut::SelectByIndex(s->context, "items", *index);
  if (!item.ok()) return WriteError(item.error());
  // item holds a pointer into the context; the double dereference copies the chosen object into
  // the result.
  Object result{{"joined", **item}, {"keyword", GetStr(merged, "keyword")}};
  // Deleted before answering done, so a further resume with this id reports the session as
  // missing.
  s->Delete();
  return WriteOk(shortcut::Done(result).ToValue());
}

class ShortcutWalkTest : public ::testing::Test {
 protected:
  // Fixes the binary name so resume commands start with "app"; TearDown clears the registry that
  // Execute may fill.
  void SetUp() override { SetBinaryName("app"); }
  void TearDown() override { ResetRegistryForTest(); }

  struct Outcome {
    int status;
    std::string out;
  };
  // Builds a fresh command tree on each call. Only the session files in the temporary home carry
  // over between runs.
  Outcome Run(std::vector<std::string> args) {
    cli::Command root("app", "");
    root.PersistentFlags().Bool("json", "j", false, "");
    auto demo = std::make_unique<cli::Command>("demo", "");
    demo->Flags().String("resume-id", "", "", "");
    demo->Flags().String("pick", "", "", "");
    demo->Flags().String("keyword", "", "", "");
    demo->run = DemoRun;
    root.AddCommand(std::move(demo));
    std::ostringstream out;
    effects::Override fx;
    fx.out(out);
    args.insert(args.begin(), "demo");
    Error e = root.Execute(args);
    // The status comes from the returned error, and the output is whatever DemoRun wrote to the
    // captured stream.
    return {ExitCodeFromError(e), out.str()};
  }

  testsupport::TempHome home_;
};

TEST_F(ShortcutWalkTest, WaitingThenResumeThenDone) {
  auto first = Run({"--keyword", "kw", "--json"});
  ASSERT_EQ(first.status, 0);
  auto doc = ParseJSON(first.out);
  ASSERT_TRUE(doc.ok()) << first.out;
  // The id is random, so it is read from the parsed answer before the exact text is compared.
  std::string id = doc->find("data")->find("id")->as_string();
  EXPECT_EQ(first.out, R"({"data":{"status":"waiting","id":")" + id +
                           R"(","step":"1/2","pending":{"type":"pick",)"
                           R"("hint":"选择频道","options":[{"_index":0,"guild_id":"g1","name":"A"},)"
                           R"({"_index":2,"guild_id":"g2","name":"B"}],"show":["name"],)"
                           R"("resume_command":"app demo --resume-id )" +
                           id +
                           R"( --pick <INDEX> --json"}},"success":true})"
                           "\n");

  // Bad picks answer an error and keep the session.
  struct Bad {
    const char* pick;
    const char* message;
  } bad[] = {
      {"", "--pick 值必须是数字: "},
      {"x", "--pick 值必须是数字: x"},
      {"1", "pick 的选中项不是对象类型"},
      {"3", "pick 索引 3 超出范围 (共 3 项)"},
  };
  for (const auto& b : bad) {
    auto r = Run({"--resume-id", id, "--pick", b.pick, "--json"});
    // Plain errors are reported with type internal and exit status 5.
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, R"({"error":{"message":")" + std::string(b.message) +
                         R"(","type":"internal"},"success":false})"
                         "\n");
    EXPECT_TRUE(fs::exists(SessionFile(id)));
  }

  // "2nd" parses as 2, since reading stops at the first non-digit, which selects "B".
  auto done = Run({"--resume-id", id, "--pick", "2nd", "--json"});
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(
      done.out,
      R"({"data":{"status":"done","result":{"joined":{"guild_id":"g2","name":"B"},"keyword":"kw"}},"success":true})"
      "\n");
  EXPECT_FALSE(fs::exists(SessionFile(id)));
  auto again = Run({"--resume-id", id, "--pick", "0", "--json"});
  EXPECT_EQ(again.out, R"({"error":{"message":"shortcut session \")" + id +
                           R"(\" 不存在或已过期","type":"internal"},"success":false})"
                           "\n");
}

TEST_F(ShortcutWalkTest, UnknownStepDeletesTheSession) {
  WriteText(SessionFile("s-0badf00d"), R"({"id":"s-0badf00d","command":"demo","step":4,"context":{}})");
  auto r = Run({"--resume-id", "s-0badf00d", "--pick", "0", "--json"});
  EXPECT_EQ(r.out, R"({"error":{"message":"未知的步骤 4","type":"internal"},"success":false})"
                   "\n");
  EXPECT_FALSE(fs::exists(SessionFile("s-0badf00d")));
  // A path-like id is refused before any file access, with the same not-found text.
  r = Run({"--resume-id", "../../etc/passwd", "--pick", "0", "--json"});
  EXPECT_EQ(
      r.out,
      R"({"error":{"message":"shortcut session \"../../etc/passwd\" 不存在或已过期","type":"internal"},"success":false})"
      "\n");
}

}  // namespace
