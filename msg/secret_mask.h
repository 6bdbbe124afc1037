// The masking of the access-point password lives with the loggers; the
// message chain uses it under its old names.
#pragma once

#include "logger/secret_filter.h"

namespace msg {

using logger::CarriesSecret;
using logger::ForLog;

}  // namespace msg
