/*
 * Answers the page's local file commands with JSON texts, refusing any path that holds a NUL byte
 * before it reaches the system. read_file, write_file, mkdir and stat_file resolve with a record
 * whose success field carries the outcome, while keep_copy_beside and delete_file reject with the
 * failure's text. Writes first make a missing parent folder through parent_of and make_parent.
 * Records are dumped by json_text, except fixed success texts and the stat record, which are
 * written as literals.
 */
#include "commands/file_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/files.h"
#include "base/os_error.h"
#include "sync/local_files.h"
#include "sync/names.h"

namespace orv {
namespace {

using ojson = nlohmann::ordered_json;

constexpr const char* kNulInPath = "path contains a NUL character";

std::string json_text(const ojson& value) {
  // Paths and system texts are bytes; anything not UTF-8 becomes U+FFFD.
  return value.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

// A NUL would end the c_str() that the system calls receive, so they would act on a shorter path
// than the one named.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

Outcome read_result_error(const std::string& error) {
  return Outcome::value(json_text(ojson{{"success", false}, {"content", nullptr}, {"error", error}}));
}

Outcome write_result(const Status& status) {
  if (status) return Outcome::value(R"({"success":true,"error":null})");
  return Outcome::value(json_text(ojson{{"success", false}, {"error", status.error()}}));
}

Outcome stat_result_error(const std::string& error) {
  return Outcome::value(json_text(ojson{{"success", false}, {"stats", nullptr}, {"error", error}}));
}

// The folder a write lands in, when the path names one ("" for a bare
// relative name or a root).
std::string parent_of(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Examples: "a/b/" gives "a", "a//b" gives "a", "/x" gives "/", and "x" has no slash and gives
  // "".
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  return std::string(parent.empty() ? "/" : parent);
}

// Makes the folder a write to `path` lands in when it is missing.
Status make_parent(const std::string& path) {
  const std::string parent = parent_of(path);
  struct stat st {};
  // A stat that succeeds on any kind of entry counts as present, and an empty parent needs nothing
  // made.
  if (parent.empty() || ::stat(parent.c_str(), &st) == 0) return done();
  return files::make_dirs(parent);
}

}  // namespace

namespace cmd {

// Trace for s = 0: z = 719468, era = 4, doe = 135080, yoe = 369, doy = 306, mp = 10, so day 1,
// month 1, year 369 + 1600 + 1 = 1970, giving "1970-01-01 00:00:00".
std::string utc_text(int64_t s) {
  const int64_t z = s / 86400 + 719468;
  const int64_t sod = s % 86400;
  const int64_t era = z / 146097;
  const int64_t doe = z % 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(sod / 3600),
                static_cast<long long>(sod % 3600 / 60), static_cast<long long>(sod % 60));
  return buffer;
}

}  // namespace cmd

Outcome read_file(const std::string& file_path) {
  if (has_nul(file_path)) return read_result_error(kNulInPath);
  auto text = files::read_text(file_path);
  if (!text) return read_result_error(text.error());
  // A long text stays out of the dumped record: the record carries content null and the text is
  // passed beside it under the key "content".
  if (text->size() >= kLongAnswerText)
    return Outcome::value_beside(R"({"success":true,"content":null,"error":null})", "content", std::move(*text));
  return Outcome::value(json_text(ojson{{"success", true}, {"content", *text}, {"error", nullptr}}));
}

Outcome write_file(const std::string& file_path, const std::string& content) {
  if (has_nul(file_path)) return write_result(fail(kNulInPath));
  // If the folder cannot be made, the write is not tried and that error is the answer.
  if (auto made = make_parent(file_path); !made) return write_result(made);
  return write_result(files::replace_file(file_path, content));
}

Outcome keep_copy_beside(const std::string& file_path, const std::string& content) {
  if (has_nul(file_path)) return Outcome::error(kNulInPath);
  // Example: "notes/a.md" gives folder "notes/" with its slash kept and name "a.md"; "a.md" gives
  // folder "" and the name itself.
  const size_t slash = file_path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : file_path.substr(0, slash + 1);
  const std::string name = file_path.substr(folder.size());
  // One stamp serves both calls; the copy name with number 0 is built only so that make_parent
  // finds the folder the copy lands in.
  const std::string stamp = conflict_timestamp();
  if (auto made = make_parent(folder + sync::conflict_copy_name(name, stamp, 0, sync::kPageCopies)); !made)
    return Outcome::error(made.error());
  auto copy = sync::write_conflict_copy(folder, name, stamp, sync::kPageCopies, {}, content);
  if (!copy) return Outcome::error(copy.error());
  return Outcome::value(json_text(ojson(folder + copy.value())));
}

Outcome sync_local_name(const std::string& remote_name) {
  return Outcome::value(json_text(ojson(local_name_from_remote(remote_name))));
}

Outcome mkdir(const std::string& dir_path) {
  if (has_nul(dir_path)) return write_result(fail(kNulInPath));
  return write_result(files::make_dirs(dir_path));
}

Outcome stat_file(const std::string& file_path) {
  if (has_nul(file_path)) return stat_result_error(kNulInPath);
  struct stat st {};
  if (::stat(file_path.c_str(), &st) != 0) return stat_result_error(os_error_text(errno));
  unsigned __int128 mtime_ms = 0;
  std::string mtime;
  if (st.st_mtim.tv_sec >= 0) {
    // Example: tv_sec 2 and tv_nsec 500000000 give 2500; a time before 1970 skips this and leaves
    // 0 and an empty mtime.
    mtime_ms = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1000 +
               static_cast<unsigned __int128>(st.st_mtim.tv_nsec / 1000000);
    mtime = cmd::utc_text(st.st_mtim.tv_sec);
  }
  std::string ms_digits;
  // Digits are prepended from the lowest, so 2500 builds "0", "00", "500", "2500"; the do-while
  // writes "0" for a zero count.
  do {
    ms_digits.insert(ms_digits.begin(), static_cast<char>('0' + static_cast<int>(mtime_ms % 10)));
    mtime_ms /= 10;
  } while (mtime_ms != 0);
  // Written by hand: the millisecond count is a 128-bit integer.
  return Outcome::value(R"({"success":true,"stats":{"mtime_ms":)" + ms_digits + R"(,"mtime":")" + mtime +
                        R"(","size":)" + std::to_string(static_cast<uint64_t>(st.st_size)) + R"(},"error":null})");
}

Outcome file_exists(const std::string& file_path) {
  struct stat st {};
  // A NUL path or any stat failure answers false.
  const bool exists = !has_nul(file_path) && ::stat(file_path.c_str(), &st) == 0;
  return Outcome::value(exists ? "true" : "false");
}

Outcome delete_file(const std::string& file_path) {
  if (has_nul(file_path)) return Outcome::error(kNulInPath);
  if (::unlink(file_path.c_str()) != 0) return Outcome::error(os_error_text(errno));
  return Outcome::null();
}

Outcome get_app_data_path(App& app) {
  // Without an app data folder the answer is the JSON text of an empty string.
  return Outcome::value(json_text(ojson(app.app_data_dir().value_or(""))));
}

Outcome get_temp_path(App& app) { return Outcome::value(json_text(ojson(app.temp_dir()))); }

}  // namespace orv
