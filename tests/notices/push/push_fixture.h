// Fixtures of the push template tests: the script read against /bin/sh
// itself with recording stand-ins (PushScriptAgainstTheShell), the
// everyday templates run with hostile texts against a plain word
// (EverydayPushTemplates), and templates whose stand-ins record into one
// file of the home folder, delivered exactly or refused (PushTemplateTest,
// PushDoorsTest).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "notices/commands.h"
#include "notices/internal.h"
#include "platform/process.h"
#include "support/fake_processes.h"
#include "support/temp_home.h"

namespace notices {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWord = "Qzvword";  // letters only: the shell does nothing to it

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

class PushScriptAgainstTheShell : public ::testing::Test {
 protected:
  // The outputs of the script, run once per text (the text also as $1),
  // each followed by the exit status.
  std::string Run(const std::string& script, const std::vector<std::string>& texts) {
    std::string wrapper = "PATH=\"$PWD/bin:$PATH\"; export PATH\n";
    platform::ProcessOptions o;
    for (size_t k = 0; k < texts.size(); ++k) {
      const std::string var = "BCLI_CASE_TEXT_" + std::to_string(k);
      o.env[var] = texts[k];
      wrapper += std::string(kPushTextVariable) + "=$" + var + "; export " + kPushTextVariable + "\n(set -- \"$" + var +
                 "\"\n" + script + "\n)\necho \"== $?\"\n";
    }
    o.argv = {"/bin/sh", "-c", wrapper};
    o.dir = dir_.path();
    o.timeout = kRunLimit;
    auto r = platform::Processes().Run(o);
    EXPECT_TRUE(r.ok());
    // A run cut at the limit says so, not as a shorter output.
    EXPECT_FALSE(r.ok() && r->timed_out) << "the shell run was cut at its limit of " << kRunLimit.count()
                                         << " s (the machine too loaded?); its output up to then:\n"
                                         << r->out;
    return r.ok() ? r->out : "";
  }
  static constexpr std::chrono::seconds kRunLimit{20};

  void SetUp() override {
    // The recorders, as programs so that other shells find them too.
    const std::string bin = dir_.path() + "/bin";
    fs::create_directories(bin);
    Recorder(bin + "/rec", "args");
    Recorder(bin + "/recin", "args-input");
    Program(dir_.path() + "/rec.sh", "rec \"$@\"");
    // runuser -u USER [--] COMMAND, as the current user.
    Program(bin + "/runuser", "shift 2; [ \"$1\" = -- ] && shift; exec \"$@\"");
    // Runners: a container's (its command, or the one after --), a
    // remote shell (its words joined into a line) and chronic.
    const std::string flags = "while case $1 in -*) ;; *) false;; esac; do shift; done; ";
    for (const char* name : {"docker", "podman"}) Program(bin + "/" + name, "shift; " + flags + "shift; exec \"$@\"");
    for (const char* name : {"lxc", "kubectl"})
      Program(bin + "/" + name, "while [ \"$1\" != -- ]; do shift; done; shift; exec \"$@\"");
    Program(bin + "/ssh", flags + "shift; if [ $# -gt 0 ]; then exec sh -c \"$*\"; fi; exec sh");
    Program(bin + "/chronic", "exec \"$@\"");
  }
  static void Program(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  // A program that writes what it was given, in one small process: its
  // modes are those of tests/fakes/bin/fake_recorder.c (the cases start
  // thousands of programs, and a shell script costs several processes).
  static void Recorder(const std::string& path, const char* mode) {
    static_assert(sizeof BCLI_FAKE_RECORDER < 200, "too long for a #! line");
    std::ofstream(path) << "#!" BCLI_FAKE_RECORDER " " << mode << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  testsupport::TempHome dir_;
};

class EverydayPushTemplates : public PushScriptAgainstTheShell {
 protected:
  void SetUp() override {
    PushScriptAgainstTheShell::SetUp();
    const std::string bin = dir_.path() + "/bin";
    for (const char* name :
         {"notify-send", "dunstify", "zenity", "kdialog", "xmessage", "terminal-notifier", "spd-say", "espeak",
          "termux-notification", "paplay", "ntfy", "apprise", "telegram-send", "signal-cli", "gotify", "sudo", "wget"})
      Recorder(bin + "/" + name, "named");
    // python3 too: an interpreter's start (through a version manager's
    // launcher, on some machines) costs more than the rest of a case.
    Recorder(bin + "/python3", "named");
    // These read their input when it is a pipe or a file.
    for (const char* name : {"logger", "mail", "mailx", "sendmail", "msmtp", "curl", "systemd-cat", "redis-cli"})
      Recorder(bin + "/" + name, "named-input");
    Program(dir_.path() + "/notify.sh",
            "printf 'notify.sh %s:' \"$#\"; printf '[%s]' \"$@\"; printf '{%s}\\n' \"${MSG-}\"");
  }

  // Each template run with hostile texts against the oracle; what it logs
  // (n.log) is shown after it.
  void Deliver(const std::vector<std::string>& templates) {
    const std::vector<std::string> texts = {
        "*",
        "$(touch pwned1)",
        "`touch pwned2`",
        "it's ; touch pwned3 & x | y",
        " lead  trail ",
        "{message} $1 ${HOME} !x #z",
        "新 通知 -n",
    };
    // Built-ins only unless there is a log or a lock: two programs less per text.
    const std::string tail =
        "\nif [ -e n.log ]; then cat n.log; fi; if [ -e n.log ] || [ -e n.lock ]; then rm -f n.log n.lock; fi";
    for (const auto& tmpl : templates) {
      SCOPED_TRACE(tmpl);
      auto script = PushScript(tmpl);
      ASSERT_TRUE(script.ok()) << script.error().message();
      const std::string plain = tmpl.find("{message}") != std::string::npos ? tmpl : tmpl + " --message {message}";
      const std::string oracle = Run(ReplaceAll(plain, "{message}", kWord) + tail, {kWord});
      ASSERT_NE(oracle.find(kWord), std::string::npos) << oracle;
      std::string want;
      for (const auto& t : texts) want += ReplaceAll(oracle, kWord, t);
      EXPECT_EQ(Run(*script + tail, texts), want);
    }
    for (const auto& e : fs::directory_iterator(dir_.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("pwned")) << e.path();
  }
};

class PushTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override { fx_.err(err_).config(&platform::Config::worker, false); }
  // The template with OUT standing for a file of the home folder.
  std::string WithOut(std::string tmpl) { return ReplaceAll(std::move(tmpl), "OUT", "'" + out_ + "'"); }
  testsupport::TempHome home_;
  const std::string out_ = home_.path() + "/out.txt";
  std::ostringstream err_;
  effects::Override fx_;
};

// Forms the shell reads otherwise than a simple scanner would: each one

// Stand-ins for the user's programs in ~/bin (notify-send, logger and
// notify.sh record their arguments in OUT, recin its input), and a text
// that runs `touch ~/pwned` wherever it becomes code.
class PushDoorsTest : public PushTemplateTest {
 protected:
  struct Case {
    std::string tmpl;
    std::string want;  // "" = refused
  };
  void SetUp() override {
    PushTemplateTest::SetUp();
    fs::create_directories(bin);
    // Stand-ins for the user's programs: each records its arguments (and
    // recin its input) in OUT.
    for (const char* name : {"notify-send", "logger", "notify.sh"}) {
      std::ofstream(bin + "/" + name) << "#!/bin/sh\nprintf '[%s]' \"$@\" >> '" << out_ << "'\n";
      fs::permissions(bin + "/" + name, fs::perms::owner_all);
    }
    std::ofstream(bin + "/recin") << "#!/bin/sh\ncat >> '" << out_ << "'\n";
    fs::permissions(bin + "/recin", fs::perms::owner_all);
    std::ofstream(bin + "/runuser") << "#!/bin/sh\nshift 2; [ \"$1\" = -- ] && shift; exec \"$@\"\n";
    fs::permissions(bin + "/runuser", fs::perms::owner_all);
    auto env = platform::GetConfig()->child_env;
    env["PATH"] = bin + ":/usr/bin:/bin";
    env["HOME"] = home;
    fx_.config(&platform::Config::child_env, env);
  }
  // Each template refused, or delivering exactly `want` into OUT; nothing
  // it runs touches ~/pwned.
  void Check(const std::vector<Case>& cases) {
    const std::string refused = "推送命令模板无法安全放入通知文本（";
    for (const auto& c : cases) {
      const std::string tmpl = WithOut(c.tmpl);
      SCOPED_TRACE(tmpl);
      fs::remove(out_);
      auto script = PushScript(tmpl);
      if (c.want.empty()) {
        EXPECT_FALSE(script.ok()) << *script;
        EXPECT_EQ(CheckPushCommand(tmpl).message().rfind(refused, 0), 0u);
      } else {
        EXPECT_TRUE(script.ok()) << script.error().message();
      }
      ExecuteShellPush(tmpl, text);
      EXPECT_EQ(testsupport::ReadText(out_), c.want) << err_.str();
      EXPECT_FALSE(fs::exists(home + "/pwned"));
    }
  }

  const std::string home = home_.path(), bin = home + "/bin";
  const std::string text = "$(touch " + home + "/pwned) `touch " + home + "/pwned` ';touch " + home + "/pwned #\n*";
  const std::string t = "[" + text + "]";
};

}  // namespace
}  // namespace notices
