// Process entry and start-up of the host.
#pragma once

namespace orv {

struct RunOptions {
  bool automation = false;  // test-only executable: allow WebKit automation
};

// Builds and runs the application; returns only when the shell fails to run.
int run(const RunOptions& options = {});
int bin_main(const RunOptions& options = {});

}  // namespace orv
