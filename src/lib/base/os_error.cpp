#include "base/os_error.h"

#include <cstring>

namespace orv {
namespace {

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills
// the buffer); accept either.
[[maybe_unused]] const char* pick_message(const char* result, const char*) { return result; }
[[maybe_unused]] const char* pick_message(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string os_error_text(int code) {
  char buffer[256] = {};
  const char* msg = pick_message(strerror_r(code, buffer, sizeof buffer), buffer);
  std::string text = msg ? msg : "Unknown error";
  while (!text.empty() && std::strchr(" \t\n\r\f\v", text.back())) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace orv
