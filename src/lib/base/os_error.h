// The text reported for a failed system call.
#pragma once

#include <string>

#include "base/result.h"

namespace orv {

// "<system message, trailing white space removed> (os error N)".
std::string os_error_text(int code);

// The failure of a system call that set `code`, with that text.
inline Failure os_failure(int code) { return fail(os_error_text(code), code); }

}  // namespace orv
