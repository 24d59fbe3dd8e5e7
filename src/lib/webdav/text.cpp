/*
 * Byte-level text helpers: percent decoding and encoding, Base64, ASCII and Unicode lower-casing,
 * and trimming of blanks. unicode_lower decodes one UTF-8 sequence at a time and maps non-ASCII
 * code points through a C.UTF-8 locale that is created on first use and shared by every later
 * call. The other functions are single passes over their input.
 */
#include "webdav/text.h"

#include <locale.h>
#include <wctype.h>

namespace orv {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    // A '%' decodes only when two hex digits follow it, so "%41" gives "A" while "%4" and "%zz"
    // stay as written.
    if (t[i] == '%' && i + 2 < t.size() && hex_value(t[i + 1]) >= 0 &&
        hex_value(t[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(t[i + 1]) * 16 + hex_value(t[i + 2]));
      i += 2;
    } else {
      out += t[i];
    }
  }
  return out;
}

std::string percent_encode_all(std::string_view t) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : t) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble first, then low, so a blank becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string base64_encode(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += abc[v & 63];
  }
  // One or two leftover bytes are zero-filled to 24 bits and the output is padded with '='; "Ma"
  // gives "TWE=".
  if (i + 1 == in.size()) {
    uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace {
locale_t utf8_locale() {
  // Created once on first use. It is null when the system has no C.UTF-8 locale, and unicode_lower
  // then leaves non-ASCII characters unchanged.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}
}  // namespace

std::string unicode_lower(std::string_view s) {
  locale_t loc = utf8_locale();
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t bad = 0;
    char32_t cp = 0;
    size_t n = utf8_sequence(s, i, bad, &cp);
    // Bytes that begin no valid sequence are copied unchanged.
    if (!n) {
      out.append(s.substr(i, bad));
      i += bad;
      continue;
    }
    // ASCII is lowered directly, so it is lower-cased even without the locale.
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else if (loc) {
      append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)));
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Returns a view into the argument, so the argument must outlive it.
std::string_view trim_ws(std::string_view t) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!t.empty() && ws(t.front())) t.remove_prefix(1);
  while (!t.empty() && ws(t.back())) t.remove_suffix(1);
  return t;
}

}  // namespace orv
