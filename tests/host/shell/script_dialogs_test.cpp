// The page's prompt and confirm boxes on a real web view under the headless
// session's X server: the host's own box, titled like the window, with
// Russian buttons; its answer reaches the page, and Escape cancels.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "../support/gtk_loop.h"
#include "shell/script_dialogs.h"

namespace {

using orv::test::pump_until;

// The one visible dialog box, or null.
GtkDialog* open_box() {
  GtkDialog* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_DIALOG(l->data);
  g_list_free(tops);
  return found;
}

std::string button_label(GtkDialog* box, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(box, response);
  return button ? gtk_button_get_label(GTK_BUTTON(button)) : "<none>";
}

GtkEntry* entry_of(GtkDialog* box) {
  GtkEntry* entry = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(box)));
  for (GList* l = children; l; l = l->next)
    if (GTK_IS_ENTRY(l->data)) entry = GTK_ENTRY(l->data);
  g_list_free(children);
  return entry;
}

class ScriptDialogs : public testing::Test {
 protected:
  void SetUp() override {
    if (!orv::test::gtk_display_ready()) GTEST_SKIP() << "needs an X display (run under tools/headless)";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Quillbramble Orv");
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    g_object_unref(context);
    orv::shell::handle_script_dialogs(view_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    webkit_web_view_load_html(view_, "<title>ready</title>", nullptr);
    ASSERT_TRUE(pump_until([&] { return title() == "ready"; }, 20000));
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
  }

  std::string title() const {
    const char* t = webkit_web_view_get_title(view_);
    return t ? t : "";
  }
  // Runs `script` in the page without waiting for it (a box blocks it) and
  // waits for the box.
  GtkDialog* start(const char* script) {
    webkit_web_view_evaluate_javascript(view_, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    pump_until([] { return open_box() != nullptr; }, 10000);
    return open_box();
  }
  // The page's answer, written into its title by the script.
  std::string answer() {
    pump_until([&] { return title() != "ready"; }, 10000);
    std::string got = title();
    webkit_web_view_evaluate_javascript(view_, "document.title = 'ready'", -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    pump_until([&] { return title() == "ready"; }, 10000);
    return got;
  }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST_F(ScriptDialogs, PromptIsTheHostsOwnBoxTitledLikeTheWindow) {
  GtkDialog* box = start("document.title = '=' + prompt('Новое название:', 'Мои задачи')");
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Quillbramble Orv");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(window_));
  EXPECT_EQ(button_label(box, GTK_RESPONSE_OK), "ОК");
  EXPECT_EQ(button_label(box, GTK_RESPONSE_CANCEL), "Отмена");
  GtkEntry* entry = entry_of(box);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(gtk_entry_get_text(entry), "Мои задачи");
  gtk_entry_set_text(entry, "Дом");
  gtk_widget_activate(GTK_WIDGET(entry));  // Return in the field answers "ОК"
  EXPECT_EQ(answer(), "=Дом");
  EXPECT_EQ(open_box(), nullptr);
}

// Escape is the box's close binding; anything but "ОК" cancels.
constexpr int kEscape = 0;

TEST_F(ScriptDialogs, EveryAnswerReachesThePage) {
  const struct {
    std::string call;
    int response;
    const char* page_gets;
  } cases[] = {
      {"prompt('Название новой папки:')", kEscape, "null"},
      {"prompt('Название новой папки:')", GTK_RESPONSE_CANCEL, "null"},
      {"confirm('Точно?')", GTK_RESPONSE_OK, "true"},
      {"confirm('Точно?')", kEscape, "false"},
      {"alert('Готово')", GTK_RESPONSE_OK, "undefined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call + " answered " + std::to_string(c.response));
    GtkDialog* box = start(("document.title = '=' + " + c.call).c_str());
    ASSERT_NE(box, nullptr);
    const bool alert = c.call.starts_with("alert");
    EXPECT_EQ(button_label(box, GTK_RESPONSE_OK), "ОК");
    EXPECT_EQ(button_label(box, GTK_RESPONSE_CANCEL), alert ? "<none>" : "Отмена");
    EXPECT_EQ(entry_of(box) != nullptr, c.call.starts_with("prompt"));
    if (c.response == kEscape)
      g_signal_emit_by_name(box, "close");
    else
      gtk_dialog_response(box, c.response);
    EXPECT_EQ(answer(), std::string("=") + c.page_gets);
  }
}

// Closing the window with a box open answers the page's call too (as a
// cancel) instead of leaving it waiting.
TEST_F(ScriptDialogs, ABoxGoesWithItsWindow) {
  ASSERT_NE(start("prompt('Новое название:')"), nullptr);
  gtk_widget_destroy(window_);
  window_ = nullptr;
  EXPECT_TRUE(pump_until([] { return open_box() == nullptr; }, 5000));
}

}  // namespace
