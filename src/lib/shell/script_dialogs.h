// The page's own alert, confirm and prompt boxes, drawn by the host: titled
// like the program's window and with Russian buttons ("ОК", "Отмена"), in
// place of the web view's "JavaScript - <address>" box with English ones.
#pragma once

#include <webkit2/webkit2.h>

namespace orv::shell {

// Answers the script dialogs of `view` with the host's own boxes, modal to
// the view's window. Dialogs before a page unloads, and every dialog of a
// view driven by WebDriver (which answers only WebKit's), stay WebKit's.
void handle_script_dialogs(WebKitWebView* view);

}  // namespace orv::shell
