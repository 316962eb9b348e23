// Captures what the renderers print, with colour codes stripped.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "effects/effects.h"
#include "ui/style.h"

namespace uitest {

// The bytes of tests/ui/testdata/<name>.
inline std::string Fixture(const std::string& name) {
  // The path is built from BCLI_SOURCE_DIR, so it works from any working directory; a missing
  // fixture yields an empty string rather than an error.
  std::ifstream in(std::string(BCLI_SOURCE_DIR) + "/tests/ui/testdata/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Capture {
 public:
  explicit Capture(ui::ColorProfile profile = ui::ColorProfile::TrueColor) { fx_.color(profile).out(out_).err(err_); }
  // Only Err strips colour codes; RawErr keeps them for checking colour output, and Out is
  // returned as written.
  std::string Err() const { return ui::StripANSI(err_.str()); }
  std::string RawErr() const { return err_.str(); }
  std::string Out() const { return out_.str(); }

 private:
  // Declared before fx_, so these streams are constructed before fx_ is handed them and destroyed
  // after it.
  std::ostringstream out_, err_;
  effects::Override fx_;
};

}  // namespace uitest
