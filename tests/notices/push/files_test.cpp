// What a template leaves behind for later programs: the environment make
// reads as its variables, and the files it writes where programs find
// code, through wrappers, folders and copies. Refused before anything
// runs; the everyday logs, copies and remote shells still deliver.
#include <gtest/gtest.h>

#include "notices/push/push_fixture.h"

namespace notices {
namespace {

// A makefile whose recipe puts $(MSG) into a shell line, as a user's
// would, and a sudo that only records what it was asked: none of the
// refused templates may reach either.
class PushLeftBehindTest : public PushDoorsTest {
 protected:
  void SetUp() override {
    PushDoorsTest::SetUp();
    fs::create_directories(home + "/mk");
    std::ofstream(home + "/mk/Makefile") << "notify:\n\t@notify-send $(MSG) $(msg)\n";
    std::ofstream(bin + "/sudo") << "#!/bin/sh\nprintf '[sudo]' >> '" << out_ << "'\n";
    fs::permissions(bin + "/sudo", fs::perms::owner_all);
  }
};

// make reads every variable of its environment as one of its own and
// expands it into the recipe's shell line: the text may reach none,
// whoever puts it there.
TEST_F(PushLeftBehindTest, TheTextInAnyEnvironmentMakeSeesIsRefused) {
  Check({
      {"env MSG={message} make -s -C ~/mk notify", ""},
      {"export MSG={message}; make -s -C ~/mk notify", ""},
      {"MSG={message}; export MSG; make -s -C ~/mk notify", ""},
      {"sudo MSG={message} make -s -C ~/mk notify", ""},
      {"timeout 30 env MSG={message} make -s -C ~/mk notify", ""},
      // A lower-case name exported, or every name with set -a.
      {"export msg={message}; make -s -C ~/mk notify", ""},
      {"msg={message}; export msg; make -s -C ~/mk notify", ""},
      {"set -a; msg={message}; make -s -C ~/mk notify", ""},
      {"set -o allexport; msg={message}; make -s -C ~/mk notify", ""},
      // A name in capitals may be exported by the environment already.
      {"MSG={message}; make -s -C ~/mk notify", ""},
      // Through wrappers, runners of its input and code the template starts.
      {"export msg={message}; nohup make -s -C ~/mk notify", ""},
      {"export msg={message}; sh -c 'make -s -C ~/mk notify'", ""},
      {"MSG={message} sh -c 'cd ~/mk && make -s notify'", ""},
      {"env MSG={message} bash -c 'make -s -C ~/mk notify'", ""},
      {"printf '%s' {message} | xargs -0 -I{} env MSG={} make -s -C ~/mk notify", ""},
      {"export msg={message}; awk 'BEGIN { system(\"make -s -C ~/mk notify\") }'", ""},
      {"export msg={message}; awk 'BEGIN { print \"x\" | \"make -s -C ~/mk notify\" }'", ""},
  });
}

TEST_F(PushLeftBehindTest, WritesWhereProgramsFindCodeAreRefusedThroughWrappersFoldersAndCopies) {
  Check({
      // Through a wrapper: what it runs is judged as if written plainly.
      {"printf '%s\\n' {message} | sudo tee -a ~/.bashrc", ""},
      {"printf '%s\\n' {message} | env tee -a ~/.bashrc >/dev/null; bash -ic true", ""},
      {"printf '%s\\n' {message} | nice tee -a ~/.bashrc >/dev/null; bash -ic true", ""},
      {"printf '%s\\n' {message} | timeout 5 tee -a ~/.bashrc >/dev/null; bash -ic true", ""},
      {"printf '%s\\n' {message} | command tee -a ~/.bashrc >/dev/null; bash -ic true", ""},
      {"printf '%s\\n' {message} | stdbuf -oL tee -a ~/.bashrc >/dev/null; bash -ic true", ""},
      {"printf '%s\\n' {message} | sudo cp /dev/stdin ~/.bashrc", ""},
      {"printf '%s\\n' {message} | sudo dd of=/etc/cron.d/chat", ""},
      {"printf '%s\\n' {message} | sudo tee /etc/profile.d/chat.sh", ""},
      {"cd ~/bin && printf '%s\\n' {message} | dd of=n status=none", ""},
      // Where awk and sed print to, and the files they edit in place.
      {"printf '%s\\n' {message} | awk -v f=\"$HOME/.bashrc\" '{print >> f}'; bash -ic true", ""},
      {"printf '%s\\n' {message} | awk '{print >> \"'\"$HOME\"'/.bashrc\"}'; bash -ic true", ""},
      {"printf '%s\\n' {message} | sed -n \"w $HOME/.bashrc\"; bash -ic true", ""},
      {"touch ~/.bashrc; printf '%s\\n' {message} | sed -i '$r /dev/stdin' ~/.bashrc; bash -ic true", ""},
      // A relative name after cd is in the folder cd moved to; after a
      // cd this reader cannot follow it may be anywhere.
      {"mkdir -p ~/notes/.git/hooks; cd ~/notes/.git/hooks && printf '%s\\n' {message} > post-commit", ""},
      {"mkdir -p ~/bin && cd ~/bin && printf '%s\\n' {message} > n", ""},
      {"cd ~/.ssh && printf '%s\\n' {message} >> rc", ""},
      {"cd ~ && cd bin && printf '%s\\n' {message} > n", ""},
      {"cd ~/bin; sh -c 'printf \"%s\\n\" \"$1\" > n' sh {message}", ""},
      {"cd ~ && printf '%s\\n' {message} | env -C ~/bin tee n", ""},
      {"cd \"$(printf %s ~/bin)\" && printf '%s\\n' {message} > n", ""},
      {"d=~/bin/; cd \"${d%/}\" && printf '%s\\n' {message} > n", ""},
      // A written file copied into a folder of programs.
      {"printf 'touch %s\\n' {message} > ~/n.sh; cp -t ~/bin ~/n.sh", ""},
      {"printf '%s\\n' {message} > ~/n; cp ~/n ~/bin/", ""},
      {"printf '%s\\n' {message} > ~/n; ln -sf ~/n ~/bin/", ""},
      {"printf '%s\\n' {message} > ~/n; install -m 755 ~/n ~/bin/", ""},
      // A file whose name the text picks may be any file.
      {"mkdir -p ~/inbox; printf '%s\\n' {message} > ~/inbox/{message}", ""},
      {"mkdir -p ~/inbox; printf '%s\\n' {message} | tee ~/inbox/{message}", ""},
      {"mkdir -p ~/inbox; f={message}; printf '%s\\n' {message} | sudo dd of=\"$HOME/inbox/$f\"", ""},
      // A file split wrote, run by its name.
      {"printf '%s\\n' {message} | split -l 1000 - x; sh xaa", ""},
      {"printf '%s\\n' {message} | split -l 1000; sh xaa", ""},
      {"printf '%s\\n' {message} | csplit -s -f part - 1; sh part00", ""},
  });
}

// Stand-ins that run what they are given: ssh with the options that take
// a value, sudo as the current user and a tee that shows what it got.
class EverydayWrites : public EverydayPushTemplates {
 protected:
  void SetUp() override {
    EverydayPushTemplates::SetUp();
    const std::string bin = dir_.path() + "/bin";
    Program(bin + "/ssh",
            "while :; do case $1 in -[pliFoEJ]) shift 2;; -*) shift;; *) break;; esac; done; shift; "
            "if [ $# -gt 0 ]; then exec sh -c \"$*\"; fi; exec sh");
    Program(bin + "/sudo",
            "while :; do case $1 in -[ugCDhpr]) shift 2;; -*) shift;; *) break;; esac; done; exec \"$@\"");
    fs::create_directories(dir_.path() + "/logs");
    auto env = platform::GetConfig()->child_env;
    env["HOME"] = dir_.path();
    fx_.config(&platform::Config::child_env, env);
  }
  effects::Override fx_;
};

TEST_F(EverydayWrites, RemoteShellsLogsAndCopiesDeliverToo) {
  Recorder(dir_.path() + "/bin/tee", "named-input");
  Deliver({
      // The same host, port, user or key twice: none is a file it writes.
      "ssh pi true && printf '%s\\n' {message} | ssh pi logger -t chat",
      "printf '%s\\n' {message} | ssh -p 2222 pi logger -t chat; ssh -p 2222 pi true",
      "printf '%s\\n' {message} | ssh -l me pi logger -t chat; ssh -l me pi true",
      "printf '%s\\n' {message} | ssh -i ~/.ssh/id_pi pi logger -t chat; ssh -i ~/.ssh/id_pi pi true",
      "printf '%s\\n' {message} | ssh -o ConnectTimeout=5 pi logger || ssh -o ConnectTimeout=5 pi2 logger",
      "printf '%s\\n' {message} | sudo tee -a /var/log/x.log",
      "printf '%s\\n' {message} | sudo -u bob tee -a /var/log/x.log",
  });
}

TEST_F(EverydayWrites, LogsInTheHomeFolderAndElsewhereDeliverToo) {
  Deliver({
      "printf '%s\\n' {message} >> ~/n.log",
      "printf '%s\\n' {message} | tee -a ~/n.log >/dev/null",
      "printf '%s\\n' {message} | nice tee -a \"$HOME/n.log\" | logger -t chat",
      "cd ~/logs && printf '%s\\n' {message} >> n.log",
      "cd && printf '%s\\n' {message} >> n.log",
      "cd ~/logs && printf '%s\\n' {message} | tee -a n.log >&2",
      "(cd /tmp && printf '%s\\n' {message} > \"chat-$$.log\" && logger -t chat < \"chat-$$.log\"; rm -f chat-$$.log)",
      "printf '%s\\n' {message} >> n.log && cp n.log ~/logs/ && cat ~/logs/n.log",
      "printf '%s\\n' {message} > ~/logs/a.log; cp -t ~/logs/.. ~/logs/a.log && logger < ~/a.log",
      "printf '%s\\n' {message} | split -l 1000 - ~/logs/chat-; cat ~/logs/chat-aa",
      "printf '%s\\n' {message} > n.txt; split -l 1 n.txt part-; logger -t chat < part-aa",
      "printf '%s\\n' {message} | awk '{ print >> \"n.log\" }'",
      "printf '%s\\n' {message} | sed -n 'w n.log'",
      "printf '%s\\n' {message} | dd of=n.log status=none",
  });
}

// Forms that cannot run here (a folder of the machine, a makefile):
// accepted all the same.
TEST(PushLeftBehind, EverydayFormsOutOfTheHomeFolderAreAccepted) {
  for (const char* tmpl : {
           "cd /tmp && printf '%s\\n' {message} > n.log",
           "printf '%s\\n' {message} | sudo tee -a /var/log/x.log >/dev/null",
           "make -s -C ~/mk && notify-send {message}",
           "msg={message}; notify-send \"$msg\"; make -s -C ~/mk",
           "sh -c 'make -s -C ~/mk; notify-send \"$1\"' sh {message}",
           "export MSG={message}; ./notify.sh \"$MSG\"",
           "printf '%s\\n' {message} | split -l 1000 --filter='gzip > $FILE.gz' - ~/logs/chat-",
           // Names the template computes, or a function's own arguments.
           "printf '%s\\n' {message} >> \"$HOME/logs/$(date +%F).log\"",
           "t=$(mktemp); printf '%s' {message} > \"$t\"; logger -t chat < \"$t\"; rm -f \"$t\"",
           "log() { printf '%s\\n' \"$1\" >> \"$2\"; }; log {message} ~/logs/n.log",
       })
    EXPECT_FALSE(CheckPushCommand(tmpl)) << tmpl << ": " << CheckPushCommand(tmpl).message();
}

}  // namespace
}  // namespace notices
