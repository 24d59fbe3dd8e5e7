// The text reported for a failed system call.
#pragma once

#include <string>

namespace orv {

// "<system message, trailing white space removed> (os error N)".
std::string os_error_text(int code);

}  // namespace orv
