// The login commands in-process: JSON and human mode against the loopback
// gateway, an in-memory credential store and a stub tool caller.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "auth/auth_fixture.h"
#include "auth/state.h"
#include "cmd/login.h"
#include "core/base64.h"
#include "core/cli.h"
#include "core/io.h"
#include "core/json.h"
#include "core/registry.h"
#include "effects/effects.h"
#include "runtime/run.h"
#include "support/scripted_terminal.h"
#include "support/temp_home.h"
#include "ui/style.h"

namespace {

using core::cli::Command;
using fakes::PollStep;

// Holds the result of one in-process run: the exit status, both captured streams, and standard
// output parsed as JSON. Data and Message fall back to a null value or an empty string when a
// member is missing, so tests can compare them directly.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  core::Value envelope;  // parsed stdout (null when empty)

  const core::Value& Data() const {
    // A function-local static gives Data a lasting reference to return when the envelope has no
    // data member.
    static const core::Value none;
    const core::Value* d = envelope.find("data");
    return d ? *d : none;
  }
  std::string Message() const {
    const core::Value* e = envelope.find("error");
    const core::Value* m = e ? e->find("message") : nullptr;
    return m && m->is_string() ? m->as_string() : "";
  }
};

// Counts non-overlapping matches: each search restarts after the end of the previous match, so
// Count("aaa", "aa") is 1.
size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
  return n;
}

// Runs the login command tree in-process on top of SignInTest, whose store_, caller_, gateway_,
// home_ and DataPath the tests use directly.
class LoginCmdTest : public authtest::SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    core::SetBinaryName("mivocli");
    // The binary name is fixed because messages quote it. The scripted terminal reads answers from
    // keys_ and records everything it draws into drawn_.
    fx_.color(ui::ColorProfile::None).out(out_).err(err_);
    fx_.terminal(testsupport::ScriptedTerminal::Factory(&keys_, &drawn_));
  }

  // Runs "mivocli <args>"; without --json the output mode is `mode`.
  Outcome Run(std::vector<std::string> args, ui::OutputMode mode = ui::OutputMode::Auto) {
    // Each run starts with empty streams, one scripted key and an empty drawing, so output is per
    // run. questions_, by contrast, accumulates over all runs of a test.
    out_.str("");
    err_.str("");
    keys_ = {answer_ ? "y" : "\x1b"};  // a question is answered yes, or dismissed
    drawn_.clear();
    // A fresh root with only the json and yes flags is built for every run, so no parsed flag
    // state leaks between runs. persistent_pre_run installs the run context before the login
    // command executes.
    auto root = std::make_unique<Command>("mivocli", "");
    root->PersistentFlags().Bool("json", "j", false, "");
    root->PersistentFlags().Bool("yes", "y", false, "");
    root->persistent_pre_run = [mode](Command& c, const std::vector<std::string>&) {
      ui::RunContext ctx;
      // --json always wins over the mode the test asked for.
      ctx.mode = c.GetBool("json") ? ui::OutputMode::JSON : mode;
      runtime::SetRunContext(c, ctx);
      return core::Error();
    };
    root->AddCommand(cmd::NewLoginCommand());
    Outcome o;
    o.status = core::ExitCodeFromError(root->Execute(args));
    o.out = out_.str();
    o.err = err_.str();
    // A question counts as asked when its text appears in what the terminal drew.
    for (const char* q :
         {"当前已登录，是否重新登录刷新凭证信息？", "确认清除所有登录凭证？（密钥链 + .env + 二维码缓存）"})
      if (drawn_.find(q) != std::string::npos) questions_.push_back(q);
    // Whenever standard output is not empty, it must be exactly one parsable JSON envelope on one
    // line.
    if (!o.out.empty()) {
      auto v = core::ParseJSON(o.out);
      EXPECT_TRUE(v.ok()) << o.out;
      if (v.ok()) o.envelope = *v;
      EXPECT_EQ(Count(o.out, "\n"), 1u) << "one envelope line: " << o.out;
    }
    return o;
  }

  // Stores a token where the commands look for it. Set's result must be false, meaning no error.
  void SignIn() { ASSERT_FALSE(store_->Set("mivo-cli", "token", "tok-old")); }
  // An absent entry reads as an empty string, which the failure tests compare against.
  std::string StoredToken() { return store_->Entries()[{"mivo-cli", "token"}]; }

  std::ostringstream out_, err_;
  // Chooses whether the next question is confirmed with "y" or dismissed with escape.
  bool answer_ = true;
  std::vector<std::string> questions_;  // asked on the terminal
  std::deque<std::string> keys_;
  std::string drawn_;
};

TEST_F(LoginCmdTest, LoginJSONAnswersPendingWithStateFileAndImage) {
  // While signed out, a JSON login requests a device code, saves the QR image and a state file,
  // and answers "pending" without polling.
  Outcome o = Run({"login", "--json"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.err, "正在请求授权码...\n");
  EXPECT_TRUE(caller_->calls.empty());  // not signed in: the probe made no call
  const core::Value& d = o.Data();
  std::string png = DataPath("login-qrcode.png"), state = DataPath("device_auth_state.json");
  EXPECT_EQ(d, core::Value(core::Object{
                   {"status", "pending_authorization"},
                   {"verification_uri", "https://signin.example.com/device?user_code=WXYZ"},
                   {"expires_in_s", 600.0},
                   {"message", "请扫描二维码或打开授权链接完成登录，然后执行 mivocli login poll-token --json 获取令牌"},
                   {"qr_code", fakes::SignInGateway::kSamplePNGBase64},
                   {"qrcode_path", png},
                   {"state_file", state}}));
  EXPECT_EQ(testsupport::ReadText(png), *core::Base64Decode(fakes::SignInGateway::kSamplePNGBase64));
  auto st = auth::LoadState(state);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->device_code, "dc-1");
  EXPECT_EQ(st->device_id, gateway_.DeviceID());
  EXPECT_EQ(st->interval, 1u);
  // The state file holds the device code, so it must be readable and writable by its owner only
  // (mode 0600).
  struct stat sb {};
  ASSERT_EQ(stat(state.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(LoginCmdTest, LoginJSONImagePlacement) {
  // A relative path is saved and reported in its absolute, clean form.
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  // Changing into home_ makes the relative path resolve there. The old directory is restored
  // before any assertion can abort the test. "x/../codes/qr.png" is reported as
  // home_/codes/qr.png.
  ASSERT_EQ(chdir(home_.c_str()), 0);
  Outcome rel = Run({"login", "--json", "--qrcode-path", "x/../codes/qr.png"});
  ASSERT_EQ(chdir(old_cwd), 0);
  ASSERT_EQ(rel.status, 0) << rel.err;
  EXPECT_EQ(*rel.Data().find("qrcode_path"), core::Value(home_ + "/codes/qr.png"));
  EXPECT_TRUE(std::filesystem::exists(home_ + "/codes/qr.png"));
  // An explicit path leaves the default image location unused.
  EXPECT_FALSE(std::filesystem::exists(DataPath("login-qrcode.png")));

  // A reply without an image: neither member, and no file.
  fakes::DeviceCodeReply reply;
  // An empty qr_code in the reply stands for a gateway answer without an image.
  reply.qr_code = "";
  gateway_.SetDeviceCodeReply(reply);
  Outcome none = Run({"login", "--json"});
  ASSERT_EQ(none.status, 0);
  EXPECT_EQ(none.Data().find("qr_code"), nullptr);
  EXPECT_EQ(none.Data().find("qrcode_path"), nullptr);
  EXPECT_NE(none.Data().find("state_file"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(DataPath("login-qrcode.png")));
}

TEST_F(LoginCmdTest, AlreadySignedIn) {
  SignIn();
  // While signed in, a JSON login fails with exit 5 unless --yes is given. A declined question in
  // human mode exits 0 without contacting the gateway, so the request count stays at 1.
  Outcome refused = Run({"login", "--json"});
  EXPECT_EQ(refused.status, 5);
  EXPECT_EQ(refused.Message(), "当前已登录，如需重新登录请添加 --yes 参数");
  EXPECT_EQ(refused.err, "");  // refused before asking the gateway
  EXPECT_EQ(gateway_.DeviceCodeRequests(), 0);

  EXPECT_EQ(Run({"login", "--json", "--yes"}).status, 0);
  EXPECT_EQ(gateway_.DeviceCodeRequests(), 1);

  answer_ = false;
  Outcome declined = Run({"login"}, ui::OutputMode::Human);
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(declined.err, "");
  EXPECT_EQ(questions_, std::vector<std::string>{"当前已登录，是否重新登录刷新凭证信息？"});
  EXPECT_EQ(gateway_.DeviceCodeRequests(), 1);
}

TEST_F(LoginCmdTest, GatewayUnreachable) {
  // Points sign-in at an address the test expects to refuse. JSON mode exits 5 and writes no state
  // file. Human mode reports the failure and a retry hint on standard error but exits 0.
  fx_.config(&platform::Config::signin_origin, "http://127.0.0.1:1");
  Outcome json = Run({"login", "--json"});
  EXPECT_EQ(json.status, 5);
  EXPECT_TRUE(json.Message().starts_with("请求授权码失败: POST http://127.0.0.1:1/")) << json.Message();
  EXPECT_FALSE(std::filesystem::exists(DataPath("device_auth_state.json")));

  Outcome human = Run({"login"}, ui::OutputMode::Human);
  EXPECT_EQ(human.status, 0);
  EXPECT_EQ(human.out, "");
  EXPECT_NE(human.err.find("请求授权码失败: POST"), std::string::npos) << human.err;
  EXPECT_NE(human.err.find("请检查网络后重试"), std::string::npos) << human.err;
}

TEST_F(LoginCmdTest, PollTokenJSONStoresTheTokenForTheNextCommand) {
  ASSERT_EQ(Run({"login", "--json"}).status, 0);
  // Scripts two waits and then authorization for the device code "dc-1". Each poll status rewrites
  // the line with \r, and success deletes the state file.
  gateway_.Script("dc-1", {PollStep::Wait(), PollStep::Wait(), PollStep::Authorized("tok-new")});
  Outcome o = Run({"login", "poll-token", "--json"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.err, "\r⏳ 等待用户操作...\r⏳ 等待用户操作...\r⏳ 用户已授权\n");
  EXPECT_EQ(o.Data(), core::Value(core::Object{
                          {"status", "authorized"},
                          {"message", "登录成功，凭证已保存"},
                          {"storage", core::Object{{"keychainOk", true}, {"keychainMessage", "已写入系统密钥链"}}},
                          {"connectivity", "ok"}}));
  EXPECT_EQ(StoredToken(), "tok-new");
  EXPECT_FALSE(std::filesystem::exists(DataPath("device_auth_state.json")));
  // The failure message streams Problems()[0] only when the check fails, which means the list is
  // not empty.
  EXPECT_TRUE(gateway_.Problems().empty()) << gateway_.Problems()[0];

  // The next command finds the stored token in the keychain and reports it as the token source.
  Outcome status = Run({"login", "status", "--json"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.Data(), core::Value(core::Object{
                               {"valid", true}, {"tokenSource", "keychain"}, {"message", "已登录，服务连通正常。"}}));
}

TEST_F(LoginCmdTest, PollTokenJSONFailuresKeepTheStateFile) {
  // Without a previous login there is no state file. The error names the read failure and points
  // to the JSON login.
  Outcome missing = Run({"login", "poll-token", "--json"});
  EXPECT_EQ(missing.status, 5);
  EXPECT_TRUE(missing.Message().starts_with("读取授权状态失败: read state ")) << missing.Message();
  EXPECT_TRUE(missing.Message().ends_with("（请先执行 mivocli login --json）")) << missing.Message();

  ASSERT_EQ(Run({"login", "--json"}).status, 0);
  // A scanned step followed by Status(4) ends the poll as expired. Every JSON failure here keeps
  // the state file, so a later poll can reuse it.
  gateway_.Script("dc-1", {PollStep::Scanned(), PollStep::Status(4)});
  Outcome expired = Run({"login", "poll-token", "--json"});
  EXPECT_EQ(expired.status, 5);
  EXPECT_EQ(expired.Message(), "设备授权码已过期，请重新执行 mivocli login");
  EXPECT_TRUE(std::filesystem::exists(DataPath("device_auth_state.json")));

  gateway_.Script("dc-1", {PollStep::Status(3)});
  EXPECT_EQ(Run({"login", "poll-token", "--json"}).Message(), "用户拒绝授权");

  // Authorization with an empty token is an error, and nothing is stored.
  gateway_.Script("dc-1", {PollStep::Authorized("")});
  Outcome empty = Run({"login", "poll-token", "--json"});
  EXPECT_EQ(empty.status, 5);
  EXPECT_TRUE(empty.Message().starts_with("授权已确认，但网关未返回令牌")) << empty.Message();
  EXPECT_EQ(StoredToken(), "");

  // Neither the store nor the .env file (here a folder) takes the token.
  store_->FailWith("locked");
  // Making .env a non-empty directory makes the fallback file write fail as well.
  std::filesystem::create_directories(DataPath(".env/x"));
  gateway_.Script("dc-1", {PollStep::Authorized("tok-lost")});
  Outcome unsaved = Run({"login", "poll-token", "--json"});
  EXPECT_EQ(unsaved.status, 5);
  EXPECT_TRUE(unsaved.Message().starts_with("登录成功但凭证保存失败: 写入失败：密钥链不可用（")) << unsaved.Message();
  EXPECT_TRUE(std::filesystem::exists(DataPath("device_auth_state.json")));

  // The human form removes the state file after any storage attempt.
  Outcome human = Run({"login", "poll-token"}, ui::OutputMode::Human);
  // Human mode reports the storage failure but still exits 0.
  EXPECT_EQ(human.status, 0);
  EXPECT_NE(human.err.find("✗ 登录成功但凭证保存失败"), std::string::npos) << human.err;
  EXPECT_FALSE(std::filesystem::exists(DataPath("device_auth_state.json")));
}

TEST_F(LoginCmdTest, HumanLoginShowsTheCodeAndWaits) {
  fakes::DeviceCodeReply reply;
  // The link ends in a terminal control sequence that must not reach the output.
  reply.verification_uri = "https://signin.example.com/d?c=1\x1b]0;owned\x07";
  gateway_.SetDeviceCodeReply(reply);
  // Repeated statuses are shown only once: two waits and two scans each produce a single line.
  gateway_.Script("dc-1", {PollStep::Wait(), PollStep::Wait(), PollStep::Scanned(), PollStep::Scanned(),
                           PollStep::Authorized("tok-h")});
  Outcome o = Run({"login"}, ui::OutputMode::Human);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("\u2588\u2588\u2588\u2588"), std::string::npos);  // the QR code
  EXPECT_NE(o.err.find("授权链接: https://signin.example.com/d?c=1\n"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find('\x1b'), std::string::npos);  // the link's control sequence is gone
  // Each distinct status once, rewriting one line.
  EXPECT_EQ(Count(o.err, "\r⏳ 等待用户操作..."), 1u);
  EXPECT_EQ(Count(o.err, "\r📱 已扫码，等待确认..."), 1u);
  EXPECT_EQ(Count(o.err, "\r⏳ 用户已授权"), 1u);
  // A shorter text blanks out the rest of the longer one before it.
  EXPECT_NE(o.err.find("\r⏳ 用户已授权" + std::string(9, ' ') + "\n"), std::string::npos);
  for (const char* line : {"✓ 登录成功", "存储", "已写入系统密钥链", "正在验证连通性...", "✓ 已登录，服务连通正常"}) {
    EXPECT_NE(o.err.find(line), std::string::npos) << line << "\n" << o.err;
  }
  // The token lands in the store even though the flow ran in human mode.
  EXPECT_EQ(StoredToken(), "tok-h");
  // Human mode saves no image by default and keeps no state file.
  EXPECT_FALSE(std::filesystem::exists(DataPath("login-qrcode.png")));
  EXPECT_FALSE(std::filesystem::exists(DataPath("device_auth_state.json")));
}

TEST_F(LoginCmdTest, StatusInBothModes) {
  // Signed out, JSON status exits 5 while human status exits 0 with a sign-in hint.
  Outcome out_json = Run({"login", "status", "--json"});
  EXPECT_EQ(out_json.status, 5);
  EXPECT_EQ(out_json.Message(), "未登录");
  Outcome out_human = Run({"login", "status"}, ui::OutputMode::Human);
  EXPECT_EQ(out_human.status, 0);
  EXPECT_NE(out_human.err.find("未登录"), std::string::npos);
  EXPECT_NE(out_human.err.find("请执行 `mivocli login` 登录"), std::string::npos) << out_human.err;

  SignIn();
  Outcome in_human = Run({"login", "status"}, ui::OutputMode::Human);
  EXPECT_NE(in_human.err.find("✓ 已登录，服务连通正常"), std::string::npos) << in_human.err;
  EXPECT_NE(in_human.err.find("来源"), std::string::npos);
  EXPECT_NE(in_human.err.find("keychain"), std::string::npos);

  // Once the stub caller fails with an AuthError, status reports that message and exits 5, even
  // though a token is stored.
  caller_->fail = core::AuthError("HTTP 401: expired");
  Outcome stale = Run({"login", "status", "--json"});
  EXPECT_EQ(stale.status, 5);
  EXPECT_EQ(stale.Message(), "HTTP 401: expired");
}

TEST_F(LoginCmdTest, LogoutListsWhatItRemoved) {
  // With nothing signed in, logout still lists the two keychain entries it cleared. A failing
  // store makes cleaned null.
  Outcome bare = Run({"login", "logout", "--json"});
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.Data(), core::Value(core::Object{{"cleaned", core::List{"密钥链凭证", "密钥链设备ID"}}}));

  store_->FailWith("no store");
  EXPECT_EQ(Run({"login", "logout", "--json"}).Data(), core::Value(core::Object{{"cleaned", nullptr}}));
  store_->Heal();

  SignIn();
  // A second login with --yes writes the image and state caches, so the full logout removes those
  // too. The .env file is listed by its path.
  ASSERT_EQ(Run({"login", "--json", "--yes"}).status, 0);
  std::string env = DataPath(".env");
  // The .env holds an unrelated variable too, yet logout deletes the whole file.
  std::ofstream(env) << "OTHER=1\nMIVO_ORBIX_TOKEN=t\n";
  Outcome full = Run({"login", "logout", "--json"});
  EXPECT_EQ(full.Data(), core::Value(core::Object{{"cleaned", core::List{"密钥链凭证", "密钥链设备ID", env,
                                                                         "二维码缓存", "授权状态缓存"}}}));
  EXPECT_FALSE(std::filesystem::exists(env));
  EXPECT_EQ(StoredToken(), "");
  EXPECT_EQ(full.err, "");

  // A .env that cannot be removed is reported apart.
  std::filesystem::create_directories(env + "/sub");
  // A .env that is a non-empty directory cannot be removed, and it is reported once under errors.
  Outcome failed = Run({"login", "logout", "--json"});
  const core::Value* errors = failed.Data().find("errors");
  ASSERT_NE(errors, nullptr) << failed.out;
  ASSERT_EQ(errors->list_size(), 1u);
  EXPECT_TRUE(errors->to_list()[0].as_string().starts_with(".env 删除失败: ")) << failed.out;
}

TEST_F(LoginCmdTest, LogoutHumanAsksAndWarnsAboutTokensItCannotRemove) {
  // Declining prints nothing on standard error but is still recorded as one question.
  answer_ = false;
  Outcome declined = Run({"login", "logout"}, ui::OutputMode::Human);
  EXPECT_EQ(declined.err, "");
  EXPECT_EQ(questions_, std::vector<std::string>{"确认清除所有登录凭证？（密钥链 + .env + 二维码缓存）"});

  // A token in a .env file chosen by the environment survives the sign-out.
  std::string other = home_ + "/agent.env";
  std::ofstream(other) << "MIVO_ORBIX_TOKEN=elsewhere\n";
  // Points the dotenv setting at a file outside the data folder. Logout leaves that file in place,
  // so a token can still be found afterwards.
  fx_.config(&platform::Config::dotenv, other);
  answer_ = true;
  Outcome human = Run({"login", "logout"}, ui::OutputMode::Human);
  EXPECT_NE(human.err.find("✓ 已清除所有登录凭证"), std::string::npos) << human.err;
  EXPECT_NE(human.err.find("⚠ 仍能找到登录凭证（来源: dotenv，文件 " + other + "）"), std::string::npos) << human.err;
  // JSON keeps its shape; the warning goes to standard error.
  Outcome json = Run({"login", "logout", "--json"});
  EXPECT_EQ(json.Data(), core::Value(core::Object{{"cleaned", core::List{"密钥链凭证", "密钥链设备ID"}}}));
  EXPECT_NE(json.err.find("⚠ 仍能找到登录凭证"), std::string::npos);
  EXPECT_EQ(questions_.size(), 2u);  // the two human runs; JSON mode never asks
}

TEST_F(LoginCmdTest, NewCredentialsSwitchNotificationsOff) {
  // An active subscription state file must be removed once a new token is saved, with a notice on
  // standard error.
  std::filesystem::create_directories(DataPath("subscription"));
  std::ofstream(DataPath("subscription/state.json")) << R"({"active":true})";
  ASSERT_EQ(Run({"login", "--json"}).status, 0);
  gateway_.Script("dc-1", {PollStep::Authorized("tok-2")});
  Outcome o = Run({"login", "poll-token", "--json"});
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.err.find("\n⚠ 检测到你更换了凭证，已自动关闭频道消息通知。\n"
                       "  如需继续接收通知，请重新执行：mivocli manage notices-on\n"),
            std::string::npos)
      << o.err;
  EXPECT_FALSE(std::filesystem::exists(DataPath("subscription/state.json")));
}

TEST_F(LoginCmdTest, HelpTextsComeFromTheHelpFiles) {
  // Help texts come from the help files. Login has a long text but no example, status has a
  // two-command example, poll-token names the state file, and logout is hidden.
  auto login = cmd::NewLoginCommand();
  EXPECT_TRUE(login->Long().starts_with("登录（扫码/链接授权）。")) << login->Long();
  EXPECT_EQ(login->Example(), "");
  Command* status = login->FindChild("status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(
      status->Example(),
      "# 查看登录状态\n  mivocli login status\n\n  # JSON 输出（适合脚本和 AI 调用）\n  mivocli login status --json");
  EXPECT_NE(login->FindChild("poll-token")->Long().find("~/.mivocli/device_auth_state.json"), std::string::npos);
  EXPECT_TRUE(login->FindChild("logout")->hidden);
}

}  // namespace
