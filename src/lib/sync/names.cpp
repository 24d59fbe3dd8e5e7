/*
 * Pure helpers shared by the engine: turning server names into local file names, building
 * conflict-copy names from a UTC stamp and a numbering, reading modification times in
 * milliseconds, finding state entries gone from both sides, and comparing entity tags weakly.
 */
#include "sync/names.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "base/utf8.h"
#include "webdav/text.h"

namespace orv {

std::string local_name_from_remote(const std::string& remote_name) {
  // Decoding comes before sanitising, so an encoded "%2F" becomes "/" and is then replaced by "_"
  // instead of surviving in the name.
  return sanitize_file_name(utf8_lossy(percent_decode(remote_name)));
}

std::string sanitize_file_name(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above are kept, so UTF-8 sequences pass through unchanged; for example,
    // "a:b?.txt" becomes "a_b_.txt".
    if (u < 0x20 || std::strchr("\"*/:<>?\\|", c)) c = '_';
  }
  return out;
}

bool is_conflict_name(const std::string& name) { return name.find(".conflict-") != std::string::npos; }

std::string conflict_timestamp() { return conflict_timestamp(std::chrono::system_clock::now()); }

std::string conflict_timestamp(std::chrono::system_clock::time_point when) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
  // Instants before 1970 are clamped to 0 and give "19700101-000000".
  std::time_t t = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::uint64_t mtime_ms_of(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  // For example, 1 s and 500000000 ns give 1500; the nanosecond part is truncated, not rounded.
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}

std::optional<std::uint64_t> read_mtime_ms(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return mtime_ms_of(st.st_mtim);
}

std::uint64_t file_mtime_ms(const std::string& path) { return read_mtime_ms(path).value_or(0); }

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

std::string conflict_copy_name(const std::string& name, const std::string& stamp, unsigned taken,
                               CopyNumbering numbering) {
  std::string out = conflict_stem(name) + ".conflict-" + stamp;
  if (taken > 0) {
    out += numbering.mark;
    // With kEngineCopies, taken 1 ends the name in "-2.txt" and taken 2 in "-3.txt"; with
    // kPageCopies, taken 1 gives ".1.txt".
    out += std::to_string(numbering.first + taken - 1);
  }
  return out + ".txt";
}

bool etags_match(std::string_view a, std::string_view b) {
  if (a.starts_with("W/")) a.remove_prefix(2);
  if (b.starts_with("W/")) b.remove_prefix(2);
  // So W/"x" matches "x"; apart from the prefix the comparison is exact, quotes included.
  return a == b;
}
}  // namespace sync

}  // namespace orv
