/*
 * Decodes the PNG bytes built into the program into a new pixbuf through an in-memory stream.
 */
#include "shell/icon.h"

#include <gio/gio.h>

namespace orv::shell {

GdkPixbuf* app_icon() {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(kAppIconPng, kAppIconPngSize, nullptr);
  return gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
}

}  // namespace orv::shell
