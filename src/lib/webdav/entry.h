// One item of a server folder listing, and the multistatus reader that
// makes them from a PROPFIND answer body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct WebDavEntry {
  std::string name;                       // display name, else the href's last segment
  bool is_dir = false;                    // a collection
  std::string path;                       // the href (see propfind_list for how it is resolved)
  std::uint64_t size = 0;                 // getcontentlength, 0 when absent or unreadable
  std::optional<std::string> etag;        // getetag, trimmed, quotes kept
  std::optional<std::string> mtime;       // getlastmodified, trimmed
  std::optional<std::uint64_t> mtime_ms;  // mtime read as an HTTP date

  bool operator==(const WebDavEntry&) const = default;
};

// The entries of a multistatus body, in document order. Never fails: what
// cannot be read becomes an absent value or no entry.
std::vector<WebDavEntry> parse_propfind(std::string_view body);

// Like parse_propfind, and also reports whether the body was a complete
// multistatus document (a multistatus root in the DAV: namespace, closed
// before the end of the text). An HTML page, an empty or a cut body is not.
struct PropfindDocument {
  std::vector<WebDavEntry> entries;
  bool complete = false;
};
PropfindDocument read_propfind(std::string_view body);

// Removes, keeping the order of the rest, every entry whose path (trailing
// "/" stripped) is empty or equals the request URL (trailing "/" stripped).
void drop_listed_dir_entry(std::vector<WebDavEntry>& entries, std::string_view request_url);

// Listing order: folders first, then by lower-cased name, byte by byte.
bool compare_webdav_entries(const WebDavEntry& a, const WebDavEntry& b);

// The listing as compact JSON: keys name, is_dir, path, size, etag, mtime,
// mtime_ms in this order.
std::string webdav_entries_json(const std::vector<WebDavEntry>& entries);

// An HTTP date in any of the three forms HTTP allows, as milliseconds since
// 1970; nullopt unless it is a real date between 1970 and 9999 whose
// weekday matches.
std::optional<std::uint64_t> parse_http_date(std::string_view text);

}  // namespace orv
