// UTF-8 validation for text that crosses into the page as a JSON string.
#pragma once

#include <string_view>

namespace orv::cmd {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogate
// code points, nothing above U+10FFFF. NUL bytes are valid characters.
bool is_valid_utf8(std::string_view bytes);

}  // namespace orv::cmd
