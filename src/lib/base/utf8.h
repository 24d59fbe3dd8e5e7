// UTF-8 checks, repair and encoding shared by every library of the host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogate
// code points, nothing above U+10FFFF. NUL bytes are valid characters.
bool is_valid_utf8(std::string_view bytes);

// The bytes read as UTF-8, every ill-formed sequence replaced by U+FFFD
// (one per maximal ill-formed subpart).
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a code point (no checks).
void append_utf8(std::string& out, char32_t cp);

// Length of the well-formed UTF-8 sequence at s[i] (i < s.size()), its code
// point stored in `*cp` when given; or 0 with `bad` set to the length of the
// maximal ill-formed subpart that starts there.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad, char32_t* cp = nullptr);

}  // namespace orv
