#include "app.h"

#include <cstdio>

namespace orv {

int run(const RunOptions&) {
  std::fprintf(stderr, "the shell is not built yet\n");
  return 101;
}

int bin_main(const RunOptions& options) { return run(options); }

}  // namespace orv
