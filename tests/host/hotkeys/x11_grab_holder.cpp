// Another X client for the tests: grabs one key combination on the root
// window, prints "held" (or "refused" when someone else holds it), then
// keeps the grab until its standard input closes.
//   x11_grab_holder KEYSYM-NAME MODIFIER-MASK
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static int failed = 0;
static int on_error(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) failed = 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 3;
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[1]));
  if (!code) return 4;
  XSetErrorHandler(on_error);
  XGrabKey(d, code, static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0)), DefaultRootWindow(d), False,
           GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  std::printf(failed ? "refused\n" : "held\n");
  std::fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  XCloseDisplay(d);
  return 0;
}
