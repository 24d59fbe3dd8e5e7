// Local file commands: whole-file text reads and writes, folder chains,
// metadata, existence, deletion, the two folders the page builds its paths
// from, and the file names the engine's rules give (a server file's mirror
// file, a conflict copy). Paths are handed to the system as they come ("/"
// separates; a relative path is taken against the working folder).
#pragma once

#include <cstdint>
#include <string>

#include "host.h"

namespace orv {

// Helpers of the file commands.
namespace cmd {

// UTC text "YYYY-MM-DD hh:mm:ss" of whole seconds since 1970 (s >= 0), by
// proleptic Gregorian arithmetic; the year is padded to at least four digits.
std::string utc_text(int64_t seconds);

}  // namespace cmd

// Resolve with FileReadResult / FileWriteResult / FileStatResult; never reject.
// A read text of kLongAnswerText bytes or more travels beside the record.
Outcome read_file(const std::string& file_path);
Outcome write_file(const std::string& file_path, const std::string& content);
Outcome mkdir(const std::string& dir_path);
Outcome stat_file(const std::string& file_path);

// Resolves with true or false.
Outcome file_exists(const std::string& file_path);
// Removes one file (never a folder); resolves with null or rejects.
Outcome delete_file(const std::string& file_path);

// Keeps `content` beside the file `file_path` as a new conflict copy named
// by the engine's rule with the page's numbering (sync::kPageCopies),
// never replacing anything; resolves with the copy's path, rejects with
// the failure's text.
Outcome keep_copy_beside(const std::string& file_path, const std::string& content);

// The name of the mirror file the engine keeps for a server file listed as
// `remote_name` (local_name_from_remote); resolves with that text.
Outcome sync_local_name(const std::string& remote_name);

Outcome get_app_data_path(App& app);
Outcome get_temp_path(App& app);

}  // namespace orv
