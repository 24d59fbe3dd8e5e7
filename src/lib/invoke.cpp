/*
 * Recognises no command, so the shell rejects every call itself.
 */
#include "invoke.h"

namespace orv {

bool invoke_handler(App&, Window&, const std::string&, const std::string&, Reply) { return false; }

}  // namespace orv
