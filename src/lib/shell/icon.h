// The application icon carried inside the program (icons2/128x128.png).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace orv::shell {

extern const unsigned char kAppIconPng[];
extern const unsigned long kAppIconPngSize;

// A new reference to the icon, or null when it cannot be decoded.
GdkPixbuf* app_icon();

}  // namespace orv::shell
