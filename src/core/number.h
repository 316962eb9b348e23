// The number helpers of base/number.h under their core names.
#pragma once

#include "base/number.h"

namespace core {

using base::DecimalInt;
using base::ParseDecimalInt;
using base::ParseIntWithRadixPrefix;
using base::ParseLeadingDecimalInt;
using base::ParseUnsignedDecimal;
using base::TruncSaturatingToInt64;
using base::TruncToInt64OrNone;
using base::WholeToInt64OrNone;

}  // namespace core
