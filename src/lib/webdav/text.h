// Small text helpers of the WebDAV client: percent escapes, Base64,
// lower-casing for the listing order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace orv {

// Decodes "%XX" escapes (either letter case) into bytes; other text stays.
std::string percent_decode(std::string_view text);

// Writes every byte outside A-Z, a-z, 0-9 as "%XX" (upper-case hex).
std::string percent_encode_all(std::string_view text);

// Standard Base64 with "=" padding.
std::string base64_encode(std::string_view bytes);

// Unicode simple lower-case mapping of UTF-8 text (invalid bytes kept).
std::string unicode_lower(std::string_view text);

std::string ascii_lower(std::string_view text);

// Trims blank, tab, CR and LF at both ends.
std::string_view trim_ws(std::string_view text);

}  // namespace orv
