#include "shell/script_dialogs.h"

#include <gtk/gtk.h>

namespace orv::shell {
namespace {

// One box on screen and the script dialog it answers; the script dialog is
// closed (and so the page's call returns) when the box goes, however it goes.
struct OpenBox {
  WebKitScriptDialog* dialog;
  GtkWidget* entry;  // the prompt's text field, or null
};

void on_box_response(GtkDialog* box, gint response, gpointer data) {
  auto* open = static_cast<OpenBox*>(data);
  // Anything but "ОК" (Escape, the window closed, "Отмена") cancels.
  if (response == GTK_RESPONSE_OK) {
    if (open->entry)
      webkit_script_dialog_prompt_set_text(open->dialog, gtk_entry_get_text(GTK_ENTRY(open->entry)));
    else if (webkit_script_dialog_get_dialog_type(open->dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(open->dialog, TRUE);
  }
  gtk_widget_destroy(GTK_WIDGET(box));
}

void on_box_destroy(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenBox*>(data);
  webkit_script_dialog_close(open->dialog);
  webkit_script_dialog_unref(open->dialog);
  delete open;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // A view driven by WebDriver keeps WebKit's own box: WebDriver answers only
  // that one, and would find the page blocked behind ours.
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM || webkit_web_view_is_controlled_by_automation(view))
    return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  const char* title = parent ? gtk_window_get_title(parent) : nullptr;

  GtkWidget* box = gtk_dialog_new_with_buttons(title ? title : "", parent,
                                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               nullptr, nullptr);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(box), "Отмена", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), "ОК", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  gtk_window_set_default_size(GTK_WINDOW(box), 360, -1);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);

  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(box));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  // The page's text, never markup.
  GtkWidget* label = gtk_label_new(webkit_script_dialog_get_message(dialog));
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(area), label);

  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_container_add(GTK_CONTAINER(area), entry);
  }

  auto* open = new OpenBox{webkit_script_dialog_ref(dialog), entry};
  g_signal_connect(box, "response", G_CALLBACK(on_box_response), open);
  g_signal_connect(box, "destroy", G_CALLBACK(on_box_destroy), open);
  gtk_widget_show_all(box);
  if (entry) gtk_widget_grab_focus(entry);
  return TRUE;
}

}  // namespace

void handle_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace orv::shell
