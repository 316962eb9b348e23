// Errors as values for the program's layers: the types of base/error.h
// under their core names (core::Error, core::Result, core::CLIError...).
#pragma once

#include "base/error.h"

namespace core {

using base::kErrAPI;
using base::kErrAuth;
using base::kErrInternal;
using base::kErrNetwork;
using base::kErrNotFound;
using base::kErrPermission;
using base::kErrValidation;

using base::APIError;
using base::AsCLIError;
using base::AuthError;
using base::CLIError;
using base::ErrExit0;
using base::ErrExit1;
using base::Error;
using base::ExitCodeForType;
using base::ExitCodeFromError;
using base::NetworkError;
using base::NewCLIError;
using base::NewExitError;
using base::Result;
using base::Validation;
using base::Wrapf;

}  // namespace core
