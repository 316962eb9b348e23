// What lists the commands of the real domains (help pages, `schema`,
// completion words, suggestions for a misspelt name) is the same when the
// start-up registration leaves each table to be made on first need as when
// every table is registered made.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "channel/register.h"
#include "cmd/register_all.h"
#include "cmd/root.h"
#include "commands/shortcuts/register.h"
#include "core/registry.h"
#include "effects/effects.h"
#include "support/temp_home.h"

namespace {

// Standard output, standard error and exit status of one command line.
std::string Listing(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  effects::Override fx;
  fx.out(out).err(err);
  core::Error e = cmd::Execute(args);
  return out.str() + "\n--\n" + err.str() + "\n-- exit " + std::to_string(e ? core::ExitCodeFromError(e) : 0);
}

TEST(Listings, SameWithTablesMadeOnFirstNeedAsWithMadeTables) {
  testsupport::TempHome home;
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"--help"},
      {"help", "feed"},
      {"manage"},
      {"feed", "--help"},
      {"manage", "get-guild-info", "--help"},
      {"feed", "publish-feed", "-h"},
      {"schema"},
      {"schema", "--search", "发帖"},
      {"schema", "manage.kick-guild-member"},
      {"schema", "feed.nothing"},
      {"__complete", ""},
      {"__complete", "manage", "get-"},
      {"__complete", "feed", "do-comment", "--"},
      {"manag"},
      {"feed", "publsh-feed"},
      {"-j", "fed"},
  };
  std::vector<std::string> lazy;
  for (const auto& line : lines) {
    core::ResetRegistryForTest();
    cmd::RegisterAll();
    lazy.push_back(Listing(line));
  }
  core::ResetRegistryForTest();
  channel::RegisterService();
  core::Register(commands::shortcuts::ManageDomain());
  core::Register(commands::shortcuts::FeedDomain());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string made = Listing(lines[i]);
    EXPECT_GT(made.size(), 20u) << testing::PrintToString(lines[i]);
    EXPECT_EQ(lazy[i], made) << testing::PrintToString(lines[i]);
  }
  // The whole tree was built from the real tables: none of them is faulty.
  EXPECT_FALSE(core::TableError()) << core::TableError().message();
  core::ResetRegistryForTest();
}

}  // namespace
