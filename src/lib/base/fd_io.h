// Writing to file descriptors.
#pragma once

#include <string_view>

namespace orv {

// Writes all of `data` to `fd`, retrying after interrupts and short writes.
// Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view data);

}  // namespace orv
