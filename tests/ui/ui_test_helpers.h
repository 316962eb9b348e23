// Captures what the renderers print, with colour codes stripped.
#pragma once

#include <sstream>
#include <string>

#include "core/io.h"
#include "ui/style.h"

namespace uitest {

class Capture {
 public:
  explicit Capture(ui::ColorProfile profile = ui::ColorProfile::TrueColor) {
    ui::SetColorProfile(profile);
    core::SetStdout(&out_);
    core::SetStderr(&err_);
  }
  ~Capture() {
    core::SetStdout(nullptr);
    core::SetStderr(nullptr);
    ui::SetColorProfile(ui::ColorProfile::None);
  }
  std::string Err() const { return ui::StripANSI(err_.str()); }
  std::string RawErr() const { return err_.str(); }
  std::string Out() const { return out_.str(); }

 private:
  std::ostringstream out_, err_;
};

}  // namespace uitest
