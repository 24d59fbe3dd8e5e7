// Test-only entry: the same program with WebKit automation enabled so that
// WebKitWebDriver can drive the real window. The product itself reads no
// arguments and never enables automation.
#include "app.h"

int main() { return orv::bin_main(orv::RunOptions{.automation = true}); }
