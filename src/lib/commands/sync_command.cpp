// Placeholder until the synchronisation engine is built.
#include "commands/commands.h"

namespace orv {
Outcome sync_all(App&, const std::string&, const std::string&, const std::string&, const std::string&,
                 const std::string&, bool) {
  return Outcome::error("synchronisation is not available in this build");
}
}  // namespace orv
