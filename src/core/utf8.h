// The UTF-8 helpers of base/utf8.h under their core names.
#pragma once

#include "base/utf8.h"

namespace core {

using base::AppendUTF8;
using base::DecodeRune;
using base::kRuneError;
using base::ToLowerASCII;
using base::ToLowerUnicode;
using base::ToValidUTF8;

}  // namespace core
