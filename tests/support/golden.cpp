/*
 * Renders a handler result in human mode with the output streams captured and image fetches
 * failing, then normalises the text for comparison. CompareGolden loads the stored file from the
 * source tree, rewriting it first when asked.
 */
#include "support/golden.h"
#include "effects/effects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/build_config.h"
#include "core/io.h"
#include "ui/image.h"
#include "ui/render.h"

namespace testsupport {

std::string RenderHuman(const core::HandlerResult& r) {
  std::ostringstream err, out;
  {
    effects::Override fx;
    fx.images([](const std::string&) -> core::Result<std::string> { return core::Error::Plain("offline"); })
        .err(err)
        .out(out);
    ui::RunContext ctx;
    ctx.mode = ui::OutputMode::Human;
    ui::RenderResult(ctx, r.data, r.hint);
  }
  // Matches terminal control sequences: ESC, '[', digits and semicolons, then one letter.
  static const std::regex ansi("\x1b\\[[0-9;]*[A-Za-z]");
  std::string text = std::regex_replace(err.str(), ansi, "");
  if (!out.str().empty()) text += "--- stdout ---\n" + out.str();
  const std::string host = build::kAvatarHost;
  for (size_t at; (at = text.find(host)) != std::string::npos;) text.replace(at, host.size(), "AVATAR_HOST");
  return text;
}

void CompareGolden(const std::string& dir, const std::string& name, const std::string& got) {
  const std::string path = std::string(BCLI_SOURCE_DIR) + "/" + dir + "/" + name;
  if (const char* up = std::getenv("BCLI_UPDATE_GOLDEN"); up && std::string(up) == "1") {
    // The file is rewritten before it is read back, so an update run always compares equal. A
    // missing file fails the assertion below.
    std::ofstream(path, std::ios::binary) << got;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << name;
}

}  // namespace testsupport
