/*
 * Parses http and https URLs, absolute or relative to a base, into normalised Url parts. parse_url
 * cleans the input and reads the scheme, then either parses an authority or copies the base's.
 * Parser holds the cleaned text, a cursor p, the Url being built and the path segments; its steps
 * run in the order authority, path, query and fragment, then finish_path. parse_host turns the
 * host into a bracketed IPv6 form, a dotted IPv4 address or a lower-cased domain with Punycode
 * labels. Each part is percent-encoded byte by byte with its own set, and the Url methods at the
 * end join the parts back into text.
 */
#include "webdav/url.h"

#include <algorithm>
#include <array>
#include <vector>

#include "webdav/text.h"

namespace orv {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool slash(char c) { return c == '/' || c == '\\'; }

enum class Set { fragment, query, path, userinfo };

bool in_set(unsigned char c, Set s) {
  // Control bytes, DEL and every non-ASCII byte are always encoded. Each set then adds its own
  // characters, and userinfo is the widest.
  if (c < 0x20 || c > 0x7E) return true;
  switch (s) {
    case Set::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case Set::path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::userinfo:
      return in_set(c, Set::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// Each byte in the set becomes %XX in upper-case hex: a UTF-8 "é" becomes "%C3%A9", and a blank in
// a path becomes "%20".
void encode_into(std::string& out, std::string_view bytes, Set s) {
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    if (in_set(c, s)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

// --- hosts ------------------------------------------------------------------

std::optional<std::string> parse_ipv6(std::string_view in) {
  // a holds the eight 16-bit pieces; compress is the piece index where "::" stood, or -1 when
  // there is none.
  std::array<uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t k) -> char { return k < in.size() ? in[k] : '\0'; };
  // A leading ':' is allowed only as "::", and it sets compress to 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    uint32_t value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(p))) {
      char c = at(p);
      value = value * 16 + static_cast<uint32_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++p;
      ++length;
    }
    // A '.' after hex digits means the tail is dotted IPv4. The digits are re-read as decimal,
    // four parts fill two pieces, and that tail must end the text.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<size_t>(length);
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (p < in.size()) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int n = at(p) - '0';
          if (v4 == -1) v4 = n;
          else if (v4 == 0) return std::nullopt;
          else v4 = v4 * 10 + n;
          // Each dotted part must lie between 0 and 255 and have no leading zero.
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        a[piece] = static_cast<uint16_t>(a[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    a[piece++] = static_cast<uint16_t>(value);
  }
  // The pieces read after "::" move to the end and the gap stays zero; for "::1", piece 1 holds 1
  // and moves to piece 7, giving 0:0:0:0:0:0:0:1.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // Serialise with the longest run of two or more zero pieces compressed.
  int best = -1, best_len = 1;
  // Only runs of two or more zero pieces qualify, and the first of several equal runs wins.
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  // After the "::" marker, the zeros of the run are skipped. Hex is lower-case with no leading
  // zeros, so ::1 prints as "[::1]".
  bool ignore0 = false;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string h;
    uint16_t v = a[i];
    do {
      h.insert(h.begin(), hex[v & 15]);
      v >>= 4;
    } while (v);
    out += h;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// One IPv4 part: decimal, octal with a leading 0, hex with 0x.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  // "0x" alone reads as 0, and "08" fails because 8 is not an octal digit.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (is_digit(c)) d = c - '0';
    else if (radix == 16 && is_hex(c)) d = (c | 0x20) - 'a' + 10;
    else return std::nullopt;
    if (d >= radix) return std::nullopt;
    v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFFFull) v = 0xFFFFFFFFFFull;  // saturate: already too large
  }
  return v;
}

// The host's labels between dots; empty ones kept (never an empty list).
std::vector<std::string_view> dot_parts(std::string_view host) {
  // "a." gives "a" and an empty part; "" gives one empty part.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// One trailing empty label is ignored. The host ends in a number when its last label is all digits
// or "0x" followed by hex digits, "0x" alone included.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts = dot_parts(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::all_of(last.begin() + 2, last.end(), is_hex);
  return false;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = dot_parts(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> nums;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    nums.push_back(*n);
  }
  for (size_t i = 0; i + 1 < nums.size(); ++i)
    if (nums[i] > 255) return std::nullopt;
  uint64_t limit = 1ull << (8 * (5 - nums.size()));
  if (nums.back() >= limit) return std::nullopt;
  uint64_t v = nums.back();
  for (size_t i = 0; i + 1 < nums.size(); ++i) v += nums[i] << (8 * (3 - i));
  return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
         std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

// The sequence length comes from the lead byte alone; a sequence cut short by the end of the text
// is decoded from the bytes that are there.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + static_cast<size_t>(k) < s.size(); ++k)
      v = (v << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    out.push_back(v);
    i += static_cast<size_t>(n);
  }
  return out;
}

// RFC 3492 Punycode of one label.
std::string punycode(const std::vector<char32_t>& input) {
  // Bootstring with the Punycode parameters: the basic characters first, then a '-' if there were
  // any, then the deltas for the non-ASCII code points in rising order. "bücher" gives
  // "bcher-kva".
  const uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  std::string out;
  for (char32_t c : input)
    if (c < 0x80) out += static_cast<char>(c);
  uint32_t h = static_cast<uint32_t>(out.size()), b = h;
  if (b > 0) out += '-';
  uint32_t n = 128, delta = 0, bias = 72;
  auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
  auto adapt = [&](uint32_t d, uint32_t points, bool first) {
    d = first ? d / damp : d / 2;
    d += d / points;
    uint32_t k = 0;
    while (d > ((base - tmin) * tmax) / 2) {
      d /= base - tmin;
      k += base;
    }
    return k + (base - tmin + 1) * d / (d + skew);
  };
  while (h < input.size()) {
    uint32_t m = 0x7FFFFFFF;
    for (char32_t c : input)
      if (c >= n && c < m) m = c;
    // Skips the code point values between n and m, the next value present; each value is worth h +
    // 1 insertion positions.
    delta += (m - n) * (h + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n) ++delta;
      if (c == n) {
        uint32_t q = delta;
        for (uint32_t k = base;; k += base) {
          // The threshold t is k - bias clamped to tmin..tmax for each digit position.
          uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
          if (q < t) break;
          out += digit(t + (q - t) % (base - t));
          q = (q - t) / (base - t);
        }
        out += digit(q);
        bias = adapt(delta, h + 1, h == b);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

// Domain to ASCII: lower-case, the ideographic full stops as ".", Punycode
// for labels with non-ASCII characters.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Lower-casing comes first, so Punycode sees only lower-case letters.
  std::string lowered = unicode_lower(domain);
  std::vector<char32_t> cps = code_points(lowered);
  std::string out;
  std::vector<char32_t> label;
  bool non_ascii = false;
  auto flush = [&]() {
    if (non_ascii) {
      // "xn--" marks a Punycode label; ASCII-only labels are copied unchanged.
      out += "xn--" + punycode(label);
    } else {
      for (char32_t c : label) out += static_cast<char>(c);
    }
    label.clear();
    non_ascii = false;
  };
  for (char32_t c : cps) {
    if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) c = '.';
    // A replacement character anywhere fails the host.
    if (c == 0xFFFD) return std::nullopt;
    if (c == 0xAD) continue;  // soft hyphen is ignored
    if (c == '.') {
      flush();
      out += '.';
      continue;
    }
    if (c >= 0x80) non_ascii = true;
    label.push_back(c);
  }
  flush();
  // An empty domain fails, but "." alone is kept.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  std::string domain = utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (c <= 0x20 || c == '#' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '@' ||
        c == '[' || c == '\\' || c == ']' || c == '^' || c == '|' || c == '%' || c == 0x7F)
      return std::nullopt;
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// "." and ".." also count when any of their dots is written as %2e, in either letter case.
bool single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool double_dot(std::string_view s) {
  std::string l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// in is the cleaned input and p the cursor. at() returns '\0' past the end, so look-ahead needs no
// bounds checks. url.scheme must be set before authority(), because the default port depends on
// it.
struct Parser {
  std::string in;
  size_t p = 0;
  Url url;
  std::vector<std::string> segments;

  char at(size_t k) const { return k < in.size() ? in[k] : '\0'; }
  bool eof(size_t k) const { return k >= in.size(); }

  // Authority from p: user information, host and port.
  bool authority() {
    size_t end = p;
    while (!eof(end) && !slash(in[end]) && in[end] != '?' && in[end] != '#') ++end;
    std::string_view auth(in.data() + p, end - p);
    // The last '@' ends the user information, so any earlier '@' is kept as "%40"; the first ':'
    // before it splits user from password.
    size_t at_sign = auth.rfind('@');
    if (at_sign != std::string_view::npos) {
      std::string info;
      for (size_t i = 0; i < at_sign; ++i) {
        if (auth[i] == '@') info += "%40";
        else info += auth[i];
      }
      size_t colon = info.find(':');
      std::string user = colon == std::string::npos ? info : info.substr(0, colon);
      std::string pass = colon == std::string::npos ? "" : info.substr(colon + 1);
      url.username.clear();
      url.password.clear();
      encode_into(url.username, user, Set::userinfo);
      encode_into(url.password, pass, Set::userinfo);
      auth.remove_prefix(at_sign + 1);
      // An empty host after the '@' fails the parse.
      if (auth.empty()) return false;
    }
    // Host and port: the port begins at a ":" outside brackets.
    size_t colon = std::string_view::npos;
    bool bracket = false;
    for (size_t i = 0; i < auth.size(); ++i) {
      // Colons inside brackets belong to an IPv6 host.
      if (auth[i] == '[') bracket = true;
      else if (auth[i] == ']') bracket = false;
      else if (auth[i] == ':' && !bracket) {
        colon = i;
        break;
      }
    }
    std::string_view host = auth.substr(0, colon);
    if (host.empty()) return false;
    auto h = parse_host(host);
    if (!h) return false;
    url.host = *h;
    url.port.reset();
    if (colon != std::string_view::npos) {
      std::string_view port = auth.substr(colon + 1);
      if (!port.empty()) {
        uint32_t v = 0;
        for (char c : port) {
          if (!is_digit(c)) return false;
          v = v * 10 + static_cast<uint32_t>(c - '0');
          if (v > 65535) return false;
        }
        uint16_t def = url.scheme == "https" ? 443 : 80;
        if (v != def) url.port = static_cast<uint16_t>(v);
      }
    }
    p = end;
    return true;
  }

  // Path from p up to "?" or "#", appended to the segments.
  void path() {
    // Either kind of slash separates segments. ".." drops the last segment and "." is skipped;
    // when either one ends the path, an empty segment keeps the trailing slash, so "a/b/.." gives
    // "/a/".
    std::string buffer;
    for (;; ++p) {
      char c = at(p);
      bool end = eof(p) || c == '?' || c == '#';
      if (end || slash(c)) {
        bool sep = !end;
        if (double_dot(buffer)) {
          if (!segments.empty()) segments.pop_back();
          if (!sep) segments.emplace_back();
        } else if (single_dot(buffer)) {
          if (!sep) segments.emplace_back();
        } else {
          segments.push_back(buffer);
        }
        buffer.clear();
        if (end) break;
      } else {
        encode_into(buffer, std::string_view(&in[p], 1), Set::path);
      }
    }
  }

  void query_and_fragment() {
    if (at(p) == '?') {
      // The query runs up to the first '#', and the fragment is everything after that '#'.
      size_t end = in.find('#', p + 1);
      if (end == std::string::npos) end = in.size();
      std::string q;
      encode_into(q, std::string_view(in).substr(p + 1, end - p - 1), Set::query);
      url.query = q;
      p = end;
    }
    if (at(p) == '#') {
      std::string f;
      encode_into(f, std::string_view(in).substr(p + 1), Set::fragment);
      url.fragment = f;
      p = in.size();
    }
  }

  void finish_path() {
    url.path.clear();
    for (auto& s : segments) {
      url.path += '/';
      url.path += s;
    }
    if (url.path.empty()) url.path.push_back('/');
  }

  // Path, query and fragment from p to the end; the finished URL.
  Url path_to_end() {
    path();
    query_and_fragment();
    finish_path();
    return url;
  }

  // At the slashes that open an authority: the authority, then the rest.
  std::optional<Url> authority_to_end() {
    while (slash(at(p))) ++p;
    if (!authority()) return std::nullopt;
    if (slash(at(p))) ++p;
    return path_to_end();
  }

  void authority_from(const Url& base) {
    url.username = base.username;
    url.password = base.password;
    url.host = base.host;
    url.port = base.port;
  }
};

// Index 0 is skipped as the leading '/'. "/a/b/" gives a, b and an empty last segment, and "/"
// gives one empty segment.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 1;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

std::optional<Url> parse_url(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and blanks go; tabs and newlines
  // anywhere are removed.
  size_t a = 0, b = raw.size();
  while (a < b && static_cast<unsigned char>(raw[a]) <= 0x20) ++a;
  while (b > a && static_cast<unsigned char>(raw[b - 1]) <= 0x20) --b;
  // The cleaned text goes into the parser, and everything below reads ps.in, not raw.
  Parser ps;
  for (char c : raw.substr(a, b - a))
    if (c != '\t' && c != '\n' && c != '\r') ps.in += c;

  // Scheme.
  std::string scheme;
  // A scheme is a letter followed by letters, digits, '+', '-' or '.', ending at ':'; without that
  // ':' the whole text is treated as a relative reference.
  if (is_alpha(ps.at(0))) {
    size_t i = 1;
    while (!ps.eof(i) && (is_alpha(ps.in[i]) || is_digit(ps.in[i]) || ps.in[i] == '+' || ps.in[i] == '-' ||
                          ps.in[i] == '.'))
      ++i;
    if (ps.at(i) == ':') {
      scheme = ascii_lower(ps.in.substr(0, i));
      ps.p = i + 1;
    }
  }
  if (!scheme.empty() && scheme != "http" && scheme != "https") return std::nullopt;
  if (scheme.empty() && !base) return std::nullopt;

  // "http:foo" against an http base is a relative reference; with "//"
  // after the scheme it is never one.
  bool relative = scheme.empty();
  if (!scheme.empty() && base && scheme == base->scheme)
    relative = !(ps.at(ps.p) == '/' && ps.at(ps.p + 1) == '/');

  if (!relative) {
    ps.url.scheme = scheme;
    return ps.authority_to_end();
  }

  ps.url.scheme = base->scheme;
  char c = ps.at(ps.p);
  // "//host/x" takes a new authority with the base's scheme; "/x" keeps the base authority and
  // replaces the whole path.
  if (slash(c)) {
    ++ps.p;
    if (slash(ps.at(ps.p))) return ps.authority_to_end();
    ps.authority_from(*base);
    return ps.path_to_end();
  }
  ps.authority_from(*base);
  ps.segments = split_path(base->path);
  ps.url.query = base->query;
  // An empty reference gives the base without its fragment.
  if (ps.eof(ps.p)) {
    ps.finish_path();
    return ps.url;
  }
  if (c == '?' || c == '#') {
    // "?q" replaces the base query; "#f" keeps the base query and adds only the fragment.
    if (c == '?') ps.url.query.reset();
    ps.query_and_fragment();
    ps.finish_path();
    return ps.url;
  }
  ps.url.query.reset();
  // The base's last segment is replaced: "c" against "/a/b/" gives "/a/b/c", and against "/a/b"
  // gives "/a/c".
  if (!ps.segments.empty()) ps.segments.pop_back();
  return ps.path_to_end();
}

// Texts are appended piece by piece: GCC 12 reports a false -Werror=restrict
// for a literal added to a temporary string in optimised builds.
std::string Url::origin() const {
  // Scheme, host and, only when it is not the default, the port; no user information and no path.
  std::string out = scheme;
  out += "://";
  out += host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

// The request target: origin, path and query, without user information or fragment.
std::string Url::request_form() const {
  std::string out = origin();
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  return out;
}

// User information is written only when either part is set, and the ':' before the password only
// when the password is non-empty.
std::string Url::href() const {
  std::string out = scheme;
  out += "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) {
      out += ':';
      out += password;
    }
    out += '@';
  }
  out += host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

}  // namespace orv
