// Failures of operating-system calls (base/os_error.h) under their core names.
#pragma once

#include "base/os_error.h"
#include "core/error.h"

namespace core {

using base::IsNotExist;
using base::OSError;
using base::OSErrorFromErrno;
using base::OSErrorText;

}  // namespace core
