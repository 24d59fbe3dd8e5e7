#include "sync/names.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>

namespace orv {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when none starts there.
// With `maximal`, sets the length of the longest invalid prefix to skip.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& maximal) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  maximal = 1;
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char t = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return 0;
    maximal = k + 1;
  }
  return len;
}

}  // namespace

namespace sync {
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0, skip;
  while (i < s.size()) {
    std::size_t n = utf8_sequence(s, i, skip);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0, skip;
  while (i < s.size()) {
    std::size_t n = utf8_sequence(s, i, skip);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += skip;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}
}  // namespace sync

std::string local_name_from_remote(const std::string& remote_name) {
  std::string bytes;
  bytes.reserve(remote_name.size());
  for (std::size_t i = 0; i < remote_name.size(); ++i) {
    if (remote_name[i] == '%' && i + 2 < remote_name.size() && hex_value(remote_name[i + 1]) >= 0 &&
        hex_value(remote_name[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(remote_name[i + 1]) * 16 + hex_value(remote_name[i + 2]));
      i += 2;
    } else {
      bytes += remote_name[i];
    }
  }
  return sanitize_file_name(sync::utf8_lossy(bytes));
}

std::string sanitize_file_name(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::strchr("\"*/:<>?\\|", c)) c = '_';
  }
  return out;
}

bool is_conflict_name(const std::string& name) { return name.find(".conflict-") != std::string::npos; }

std::string conflict_timestamp() {
  std::time_t now = std::time(nullptr);
  if (now < 0) now = 0;
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::uint64_t file_mtime_ms(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

std::vector<std::string> keys_missing_from_both(const std::unordered_map<std::string, StoredState>& files,
                                                const std::unordered_set<std::string>& remote_names,
                                                const std::unordered_set<std::string>& local_names) {
  std::vector<std::string> out;
  for (const auto& [k, v] : files)
    if (!remote_names.contains(k) && !local_names.contains(k)) out.push_back(k);
  return out;
}

namespace sync {
std::string conflict_stem(const std::string& name) {
  std::string stem = name;
  while (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".txt") == 0) stem.resize(stem.size() - 4);
  return stem;
}

bool etags_match(std::string_view a, std::string_view b) {
  if (a.starts_with("W/")) a.remove_prefix(2);
  if (b.starts_with("W/")) b.remove_prefix(2);
  return a == b;
}

std::string percent_encode_name(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string os_error_text(int code) {
  char buf[256];
  const char* msg = strerror_r(code, buf, sizeof buf);  // GNU form
  std::string text = msg ? msg : "Unknown error";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
    text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}
}  // namespace sync

}  // namespace orv
