// `login`, `login status`, `login poll-token` and the hidden `login logout`:
// device-code sign-in for people (QR code, waits) and for scripts (returns
// at once, finished by `login poll-token`), the sign-in check and sign-out.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"

namespace core::cli {
class Command;
}

namespace cmd {

// The `login` command with its subcommands, for the root to attach.
std::unique_ptr<core::cli::Command> NewLoginCommand();

// Where the QR image goes: a given path made absolute and clean (its folder
// created 0700); with no path, ~/.mivocli/login-qrcode.png when the default
// is wanted, else "" (no image).
core::Result<std::string> ResolveQRCodePath(const std::string& path, bool want_default);

// Switches notifications off after the credentials changed and tells the user.
void CleanupNoticesOnTokenChange();

}  // namespace cmd
