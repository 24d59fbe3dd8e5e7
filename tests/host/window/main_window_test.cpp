// The main window's event handler and geometry restore on a real GTK
// window under the headless session's X server (no window manager: the X
// server places the window exactly where it is asked to).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "../dispatch/test_host.h"
#include "../support/gtk_loop.h"
#include "commands/commands.h"
#include "commands/window_commands.h"
#include "shell/main_window_events.h"

namespace fs = std::filesystem;

namespace {

using orv::test::pump_for;
using orv::test::pump_until;

// The calling window of the window commands, on a plain GTK window.
class GtkCallingWindow : public orv::Window {
 public:
  // Wraps a GTK window it does not own; only close and keep-above act on the window.
  explicit GtkCallingWindow(GtkWindow* w) : window_(w) {}
  void open_devtools() override {}
  // gtk_window_close sends the same delete request as a user close, so an attached handler can
  // still refuse it.
  void request_close() override { gtk_window_close(window_); }
  std::optional<std::string> set_always_on_top(bool on_top) override {
    gtk_window_set_keep_above(window_, on_top);
    return std::nullopt;
  }

 private:
  GtkWindow* window_;
};

class MainWindow : public testing::Test {
 protected:
  // mkdtemp creates a unique folder for the geometry file. g_object_ref_sink adds a reference, so
  // widget_ stays a valid pointer after the window is destroyed; the destroy handler records that
  // in destroyed_.
  void SetUp() override {
    if (!orv::test::gtk_display_ready()) GTEST_SKIP() << "needs an X display (run under tools/headless)";
    char tmpl[] = "/tmp/orv-mainwin-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "window-state.json").string();
    widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(widget_);
    g_signal_connect(widget_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                     &destroyed_);
    // 400x300 is the size that the later geometry checks expect for a window nobody has resized.
    gtk_window_set_default_size(window(), 400, 300);
  }
  void TearDown() override {
    if (widget_) {
      // The widget is destroyed only if the test has not closed it already, the unref balances the
      // ref_sink, and the pump lets pending events finish before the temporary folder is removed.
      if (!destroyed_) gtk_widget_destroy(widget_);
      g_object_unref(widget_);
      pump_for(20);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  GtkWindow* window() { return GTK_WINDOW(widget_); }
  void show() {
    gtk_widget_show(widget_);
    // Waits until the window is mapped, then gives the remaining configure events 50 ms to arrive.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(widget_); }));
    pump_for(50);
  }
  std::string contents() {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::pair<int, int> position() {
    int x, y;
    gtk_window_get_position(window(), &x, &y);
    return {x, y};
  }
  std::pair<int, int> size() {
    int w, h;
    gtk_window_get_size(window(), &w, &h);
    return {w, h};
  }

  orv::test::TestApp app_;
  fs::path dir_;
  std::string path_;
  GtkWidget* widget_ = nullptr;
  bool destroyed_ = false;
};

TEST_F(MainWindow, RefusedCloseTellsThePageOncePerRequestUntilForceClose) {
  orv::attach_main_window_handler(app_, window(), path_);
  show();
  for (size_t n = 1; n <= 2; ++n) {
    gtk_window_close(window());
    // Each refused close sends one "close-requested-check" event with a null payload and leaves
    // the window open. A second close asks again.
    ASSERT_TRUE(pump_until([&] { return app_.events.size() == n; }));
    pump_for(50);
    EXPECT_FALSE(destroyed_) << "the window stays open";
    ASSERT_EQ(app_.events.size(), n);
    EXPECT_EQ(app_.events.back(), (std::pair<std::string, std::string>{"close-requested-check", "null"}));
  }
  GtkCallingWindow calling(window());
  // force_close closes the window without raising a third event.
  EXPECT_EQ(orv::force_close(calling, app_.close).text, "null");
  EXPECT_TRUE(pump_until([&] { return destroyed_; }));
  EXPECT_EQ(app_.events.size(), 2u) << "no further question";
}

TEST_F(MainWindow, WithoutTheHandlerACloseGoesThroughAtOnce) {
  show();
  gtk_window_close(window());
  EXPECT_TRUE(pump_until([&] { return destroyed_; }));
  EXPECT_TRUE(app_.events.empty());
}

TEST_F(MainWindow, EveryMoveAndResizeRewritesTheGeometry) {
  orv::attach_main_window_handler(app_, window(), path_);
  show();
  gtk_window_move(window(), 30, 40);
  // Each move or resize rewrites the file as compact JSON in x, y, w, h order; negative positions
  // are written as they are.
  EXPECT_TRUE(pump_until([&] { return contents() == R"({"x":30,"y":40,"w":400,"h":300})"; })) << contents();
  gtk_window_resize(window(), 500, 350);
  EXPECT_TRUE(pump_until([&] { return contents() == R"({"x":30,"y":40,"w":500,"h":350})"; })) << contents();
  gtk_window_move(window(), -20, 5);
  EXPECT_TRUE(pump_until([&] { return contents() == R"({"x":-20,"y":5,"w":500,"h":350})"; })) << contents();
}

TEST_F(MainWindow, AMoveBeforeTheFolderExistsWritesNothing) {
  std::string missing = (dir_ / "com.quillbramble.orv" / "window-state.json").string();
  // The handler does not create a missing parent folder, and the failed write raises no event.
  orv::attach_main_window_handler(app_, window(), missing);
  show();
  gtk_window_move(window(), 30, 40);
  ASSERT_TRUE(pump_until([&] { return position() == std::pair{30, 40}; }));
  pump_for(100);
  EXPECT_FALSE(fs::exists(dir_ / "com.quillbramble.orv"));
  EXPECT_TRUE(app_.events.empty());
}

TEST_F(MainWindow, RestoresAUsableGeometry) {
  // Both an object with extra keys and a four-number array in x, y, w, h order are accepted. The
  // window is moved and resized back between rounds, so each restore has to change it again.
  for (const char* text : {R"({"x":10,"y":20,"w":800,"h":600,"extra":true})", "[10,20,800,600]"}) {
    write(text);
    show();
    ASSERT_TRUE(orv::restore_main_window_geometry(window(), path_)) << text;
    EXPECT_TRUE(pump_until([&] { return position() == std::pair{10, 20} && size() == std::pair{800, 600}; }))
        << text << ": at " << position().first << "," << position().second << " size " << size().first << "x"
        << size().second;
    gtk_window_move(window(), 200, 200);
    gtk_window_resize(window(), 400, 300);
    ASSERT_TRUE(pump_until([&] { return position() == std::pair{200, 200} && size() == std::pair{400, 300}; }));
  }
}

TEST_F(MainWindow, AnUnusableFileRestoresNothing) {
  show();
  gtk_window_move(window(), 200, 100);
  ASSERT_TRUE(pump_until([&] { return position() == std::pair{200, 100}; }));
  // Rejected: a missing key, a duplicate key, a negative size and trailing text. Each one returns
  // false, and the window keeps its position and size.
  for (const char* text : {R"({"x":10,"y":20,"w":800})", R"({"x":10,"x":10,"y":20,"w":800,"h":600})",
                           R"({"x":10,"y":20,"w":-800,"h":600})", R"({"x":10,"y":20,"w":800,"h":600} x)"}) {
    write(text);
    EXPECT_FALSE(orv::restore_main_window_geometry(window(), path_)) << text;
  }
  fs::remove(path_);
  EXPECT_FALSE(orv::restore_main_window_geometry(window(), path_)) << "no file";
  pump_for(100);
  EXPECT_EQ(position(), (std::pair{200, 100}));
  EXPECT_EQ(size(), (std::pair{400, 300}));
}

// Values the window system cannot take (a size of 0, or beyond 16 bits) are
// brought into range instead of being handed on to GTK, which refuses them
// with critical warnings.
TEST_F(MainWindow, AnOutOfRangeGeometryIsBroughtIntoRange) {
  // The counter is static because the handler is a capture-free lambda turned into a function
  // pointer; it is reset in case the test runs more than once.
  static int complaints = 0;
  complaints = 0;
  auto count = +[](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++complaints; };
  const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
  guint gtk_handler = g_log_set_handler("Gtk", levels, count, nullptr);
  guint gdk_handler = g_log_set_handler("Gdk", levels, count, nullptr);
  // The values are the extremes of 32-bit signed and unsigned numbers plus a zero height. The
  // width must come out as 32767, the largest signed 16-bit value, and the height at least 1, with
  // no warnings logged.
  write(R"({"x":-2147483648,"y":2147483647,"w":4294967295,"h":0})");
  show();
  EXPECT_TRUE(orv::restore_main_window_geometry(window(), path_));
  pump_for(300);
  g_log_remove_handler("Gtk", gtk_handler);
  g_log_remove_handler("Gdk", gdk_handler);
  EXPECT_EQ(complaints, 0);
  auto [w, h] = size();
  EXPECT_EQ(w, 32767);
  EXPECT_GE(h, 1);
}

}  // namespace
