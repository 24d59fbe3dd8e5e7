// Placeholder until the WebDAV commands are built.
#include "commands/commands.h"

namespace orv {
namespace {
Outcome not_built() { return Outcome::error("WebDAV is not available in this build"); }
}  // namespace
Outcome webdav_list(const std::string&, const std::string&, const std::string&, const std::string&, bool) { return not_built(); }
Outcome webdav_read(const std::string&, const std::string&, const std::string&, const std::string&, bool) { return not_built(); }
Outcome webdav_write(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, bool) { return not_built(); }
Outcome webdav_mkdir(const std::string&, const std::string&, const std::string&, const std::string&, bool) { return not_built(); }
Outcome webdav_delete(const std::string&, const std::string&, const std::string&, const std::string&, bool) { return not_built(); }
}  // namespace orv
