/*
 * Checks the flow-file reader and the calls built on it. flow::Parse runs on inline YAML texts:
 * each refusal's message is compared exactly or by its start, and each accepted text by its
 * fields. flow::LoadFile is tried on a FIFO, a device, an oversized file and a missing path. Under
 * the FlowTest fixture, flow::ResolveAction and flow::ValidateFlow run against the services,
 * domain and commands the fixture provides (svc, svc2, dom and their commands, as the cases show).
 * The tests share only kStep, a one-step tail appended to texts that must get past the step
 * checks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "flow/def.h"
#include "flow_fixture.h"

using namespace core;
using flowtest::FlowTest;

namespace {

// A valid steps list of one run step. Appending it to a header leaves only the header's keys to be
// judged.
const char* kStep = "steps:\n  - run: {action: svc.dom.list}\n";

// Several texts break more than one rule, and the expected message comes from the first check that
// fails. The first case lacks a name and also has an empty step, and it reports the name. The
// fourth has an empty step too but reports the unnamed input, so inputs are checked before steps.
// Step indexes in messages count from 0.
TEST(FlowParse, StructuralChecksInOrder) {
  struct Case {
    std::string yaml;
    const char* error;
  } cases[] = {
      {"steps:\n  - {}\n", "flow 缺少 name 字段"},
      {"name: x\nsteps: []\n", "flow 至少需要一个步骤"},
      {"name: x\n", "flow 至少需要一个步骤"},
      {std::string("name: x\ninputs:\n  - desc: d\n  - {name: ''}\nsteps:\n  - {}\n"), "input 缺少 name 字段"},
      {std::string("name: x\ninputs: [{name: a}, {name: b}, {name: a}]\n") + kStep, "input name \"a\" 重复"},
      {"name: x\nsteps:\n  - run: {action: a}\n  - hint: nothing\n", "步骤 1: 必须指定 run/pick/prompt/each 之一"},
      {"name: x\nsteps:\n  - run: ~\n", "步骤 0: 必须指定 run/pick/prompt/each 之一"},
      {"name: x\nsteps:\n  - run: {action: a}\n    pick: {field: f, show: [a]}\n",
       "步骤 0: run/pick/prompt/each 只能四选一"},
      {"name: x\nsteps:\n  - run: {}\n", "步骤 0: run.action 不能为空"},
      {"name: x\nsteps:\n  - each: {action: a}\n", "步骤 0: each.field 不能为空"},
      {"name: x\nsteps:\n  - each: {field: f}\n", "步骤 0: each.action 不能为空"},
      {"name: x\nsteps:\n  - pick: {field: f, fields: [g], show: [a]}\n",
       "步骤 0: pick.field 和 pick.fields 不能同时指定"},
      {"name: x\nsteps:\n  - pick: {field: '', fields: [], show: [a]}\n", "步骤 0: pick 必须指定 field 或 fields"},
      {"name: x\nsteps:\n  - pick: {field: f}\n", "步骤 0: pick.show 不能为空"},
      {"name: x\nsteps:\n  - prompt: {need: [a]}\n", "步骤 0: prompt.message 不能为空"},
  };
  for (const auto& c : cases) {
    auto r = flow::Parse(c.yaml);
    ASSERT_FALSE(r.ok()) << c.yaml;
    // This is an exact match, so a change in wording or in which check runs first fails here.
    EXPECT_EQ(r.error().message(), c.error) << c.yaml;
  }
}

// A missing version or version 0 reads as 1, and any other integer, negative too, is kept as
// written. In the last case an empty fields list counts as not given, so a lone field passes, and
// a prompt needs only its message.
TEST(FlowParse, AcceptedShapesAndVersion) {
  struct Case {
    std::string yaml;
    int64_t version;
  } cases[] = {
      {std::string("name: x\n") + kStep, 1},
      {std::string("name: x\nversion: 0\n") + kStep, 1},
      {std::string("name: x\nversion: 3\n") + kStep, 3},
      {std::string("name: x\nversion: -2\n") + kStep, -2},
      {"name: x\nsteps:\n  - pick: {field: f, fields: [], show: [a]}\n  - prompt: {message: m}\n", 1},
  };
  for (const auto& c : cases) {
    auto r = flow::Parse(c.yaml);
    ASSERT_TRUE(r.ok()) << c.yaml << r.error().message();
    EXPECT_EQ(r->version, c.version);
  }
}

// Scalars are taken as text wherever text is wanted. Name 10 becomes "10", default 007 stays "007"
// rather than a number, yes reads as true for required, ~ and an empty value read as "", and a $
// reference in set is kept literally. An unknown top-level key is ignored however deep its value
// is.
TEST(FlowParse, YamlTypes) {
  auto r = flow::Parse(
      "name: 10\ndescription:\nunknown: {deep: [1]}\n"
      "inputs:\n  - {name: guild_id, desc: 频道, required: yes, default: 007}\n  - {name: n, default: ~}\n"
      "steps:\n  - run:\n      action: svc.dom.echo\n      set: {sort: 2, empty: , ref: $guild_id}\n"
      "  - prompt: {message: '~', need: [a, 'b']}\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->name, "10");       // a scalar read as its text
  EXPECT_EQ(r->description, "");  // an empty value is absent, not "null"
  EXPECT_TRUE(r->inputs[0].required);
  EXPECT_EQ(r->inputs[0].default_value, "007");
  EXPECT_EQ(r->inputs[1].default_value, "");
  EXPECT_EQ(r->steps[0].run->set, (flow::SetMap{{"sort", "2"}, {"empty", ""}, {"ref", "$guild_id"}}));
  EXPECT_EQ(r->steps[1].prompt->message, "~");  // quoted: text
  EXPECT_EQ(r->steps[1].prompt->need, (std::vector<std::string>{"a", "b"}));

  // Each refusal names the YAML line it points at. A version must be a YAML integer, so quoted "3"
  // and 1.5 are refused. A quoted "true" is refused for required, although yes was accepted above.
  // A duplicate key is reported together with the mapping it was found in.
  struct Bad {
    const char* yaml;
    const char* error;
  } bad[] = {
      {"name: x\nversion: \"3\"\nsteps: [{run: {action: a}}]\n", "YAML 解析失败: 第 2 行: version 应为整数"},
      {"name: x\nversion: 1.5\nsteps: [{run: {action: a}}]\n", "YAML 解析失败: 第 2 行: version 应为整数"},
      {"name: x\ninputs: [{name: a, required: \"true\"}]\nsteps: [{run: {action: a}}]\n",
       "YAML 解析失败: 第 2 行: required 应为 true 或 false"},
      {"name: x\nsteps: [{pick: {field: f, show: name}}]\n", "YAML 解析失败: 第 2 行: show 应为文本列表"},
      {"name: [x]\nsteps: [{run: {action: a}}]\n", "YAML 解析失败: 第 1 行: name 应为文本"},
      {"name: x\nsteps: {run: {action: a}}\n", "YAML 解析失败: 第 2 行: steps 应为列表"},
      {"name: x\nname: y\nsteps: [{run: {action: a}}]\n", "YAML 解析失败: 第 2 行: 键 \"name\" 重复 (flow 顶层)"},
      {"name: x\nsteps:\n  - run: {action: a, set: {k: 1, k: 2}}\n", "YAML 解析失败: 第 3 行: 键 \"k\" 重复 (set)"},
      {"- a\n- b\n", "YAML 解析失败: 第 1 行: flow 文件顶层应为映射 (key: value)"},
      {"name: [x\n", "YAML 解析失败: 第 2 行第 1 列: "},
  };
  for (const auto& b : bad) {
    auto p = flow::Parse(b.yaml);
    ASSERT_FALSE(p.ok()) << b.yaml;
    // rfind(prefix, 0) == 0 is a starts-with test. The last case's syntax error carries the
    // reader's own text after the column, and that text is not pinned down here.
    EXPECT_EQ(p.error().message().rfind(b.error, 0), 0u) << p.error().message();
  }
}

// Bytes the reader would misread are refused with their line; a nesting
// the reader stops at and a merge key say what they are.
TEST(FlowParse, BadBytesDeepNestingAndMergeKeys) {
  // 3000 opening and 3000 closing brackets in an otherwise valid file. The reader stops at its
  // nesting limit and reports it with line and column, so only the prefix up to the column is
  // matched here; the check after the loop looks for the nesting wording.
  std::string deep = "name: x\nsteps: [{run: {action: a}}]\nextra: ";
  deep += std::string(3000, '[') + std::string(3000, ']') + "\n";
  struct Bad {
    std::string yaml;
    const char* error;
  } bad[] = {
      {std::string("name: x\nsteps: [{run: {action: a}}]\ndescription: a") + '\0' + "b\n",
       "YAML 解析失败: 第 3 行: 含有 NUL 字节"},
      {"name: x\n\nsteps: [{run: {action: \"a\xff\"}}]\n", "YAML 解析失败: 第 3 行: 不是有效的 UTF-8"},
      {"name: \xe4\xb8\n", "YAML 解析失败: 第 1 行: 不是有效的 UTF-8"},  // cut short
      {deep, "YAML 解析失败: 第 3 行第 "},
      {"name: x\nbase: &b {action: svc.dom.list}\nsteps:\n  - run:\n      <<: *b\n",
       "YAML 解析失败: 第 5 行: 不支持合并键 <<，请直接写出各个键"},
  };
  for (const auto& b : bad) {
    auto p = flow::Parse(b.yaml);
    ASSERT_FALSE(p.ok()) << b.yaml;
    EXPECT_EQ(p.error().message().rfind(b.error, 0), 0u) << p.error().message();
  }
  EXPECT_NE(flow::Parse(deep).error().message().find("嵌套超过"), std::string::npos);
  // A quoted "<<" is an ordinary key; valid UTF-8 (and U+FFFD itself) reads.
  auto r = flow::Parse("name: \"名\xef\xbf\xbd\"\nsteps: [{run: {action: a, set: {'<<': v}}}]\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->name, "名\xef\xbf\xbd");
  EXPECT_EQ(r->steps[0].run->set.at("<<"), "v");
}

// A flow file is a regular file of a size no flow reaches; anything else
// fails the load at once with the ordinary load failure.
TEST_F(FlowTest, LoadFileRefusesSpecialAndHugeFiles) {
  // A FIFO named like a flow file. The test can only finish because LoadFile refuses it without
  // waiting for a writer.
  const std::string fifo = home_.path() + "/flow.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = home_.path() + "/huge.yaml";
  // 5 << 20 is 5 MiB of a YAML comment after a valid name, so the size alone makes this file fail.
  std::ofstream(huge) << "name: x\n" << std::string(5 << 20, '#') << "\n";
  // Each refusal wraps the open error together with the path, and the whole message is matched
  // exactly.
  const std::pair<std::string, std::string> cases[] = {
      {fifo, "读取 flow 文件失败: open " + fifo + ": not a regular file"},
      {"/dev/zero", "读取 flow 文件失败: open /dev/zero: not a regular file"},
      {huge, "读取 flow 文件失败: open " + huge + ": file too large"},
  };
  for (const auto& [path, text] : cases) {
    auto r = flow::LoadFile(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().message(), text);
  }
}

TEST_F(FlowTest, LoadFileFailure) {
  auto r = flow::LoadFile(home_.path() + "/missing.yaml");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "读取 flow 文件失败: open " + home_.path() + "/missing.yaml: no such file or directory");
}

// Shape is checked before any lookup, so anything but three dot-separated parts fails first.
// Service, domain and command are then looked up in that order. A domain found under another
// service is reported along with its owner. A shortcut name resolves to its command, whose use
// here is "quick".
TEST_F(FlowTest, ResolveAction) {
  struct Case {
    const char* action;
    const char* error;
  } cases[] = {
      {"svc.dom", "action 格式错误 \"svc.dom\"，应为 service.domain.command"},
      {"svc.dom.list.x", "action 格式错误 \"svc.dom.list.x\"，应为 service.domain.command"},
      {"nope.nodom.list", "service \"nope\" 不存在"},
      {"svc.nodom.list", "domain \"nodom\" 不存在"},
      {"svc2.dom.list", "domain \"dom\" 属于 service \"svc\", 而非 \"svc2\""},
      {"svc.dom.nothing", "command \"nothing\" 不存在 (domain: dom)"},
  };
  for (const auto& c : cases) {
    auto r = flow::ResolveAction(c.action);
    ASSERT_FALSE(r.ok()) << c.action;
    EXPECT_EQ(r.error().message(), c.error);
  }
  auto r = flow::ResolveAction("svc.dom.quick");  // a shortcut resolves too
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->command->use, "quick");
  EXPECT_EQ(r->domain->name, "dom");
  EXPECT_EQ(r->service->name, "svc");
}

// ValidateFlow reports findings step by step instead of stopping at the first one. An unknown set
// key gives one warning per key, and guild-id is not taken as guild_id. An unknown command is an
// error.
TEST_F(FlowTest, ValidateFlow) {
  auto def = flow::Parse(
      "name: x\nsteps:\n"
      "  - run: {action: svc.dom.echo, set: {guild_id: '1', guild-id: '2', nope: '3'}}\n"
      "  - run: {action: svc.dom.missing}\n"
      "  - each: {field: f, action: bad.action}\n"
      "  - run: {action: svc.dom.list}\n");
  ASSERT_TRUE(def.ok()) << def.error().message();
  std::vector<std::string> got;
  // Each finding is compared as JSON, which pins the field names step, level and message.
  for (const auto& f : flow::ValidateFlow(*def)) got.push_back(MarshalJSON(f.ToValue()));
  EXPECT_EQ(got,
            (std::vector<std::string>{
                R"({"step":0,"level":"warning","message":"set 的 key \"guild-id\" 不在 svc.dom.echo 的参数定义中"})",
                R"({"step":0,"level":"warning","message":"set 的 key \"nope\" 不在 svc.dom.echo 的参数定义中"})",
                R"j({"step":1,"level":"error","message":"command \"missing\" 不存在 (domain: dom)"})j",
            }));
}

}  // namespace
