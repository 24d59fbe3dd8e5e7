/*
 * Shows the GTK dialogs and the file-manager request behind the shell's extension commands, and
 * answers each through its Reply once the user or the bus responds. Each asynchronous call moves
 * its Reply into a heap struct passed as the callback's data. The callback takes that struct into
 * a unique_ptr, so it is freed when the callback returns. show_item first asks the session bus's
 * FileManager1 ShowItems method. When there is no bus or the call fails, it opens the parent
 * folder with the default handler instead.
 */
#include "shell/extensions.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace orv::shell {

namespace {

using json = nlohmann::json;

// Writes the text as a JSON string literal without ASCII escaping, replacing any invalid UTF-8.
std::string json_string(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// Holds a reply across a GTK callback.
struct PendingCall {
  Reply reply;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

bool is_dir(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes ownership of the PendingCall allocated in show_file_dialog.
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  Outcome outcome = Outcome::null();
  // Cancel or closing answers null, and so does an accept that gives no file name. A name that is
  // not valid UTF-8 becomes an error, since it could not be written as a JSON string.
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name && g_utf8_validate(name, -1, nullptr))
      outcome = Outcome::value(json_string(name));
    else if (name)
      outcome = Outcome::error("the chosen file name is not valid UTF-8");
  }
  // Drops the reference returned by gtk_file_chooser_native_new.
  g_object_unref(dialog);
  call->reply(std::move(outcome));
}

struct MessageCall {
  Reply reply;
  bool ask;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageCall> call(static_cast<MessageCall*>(data));
  // Disconnects first, so no later response signal reaches this handler with the MessageCall
  // already freed.
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Escape or closing the box answers neither yes nor no: null.
  if (call->ask)
    call->reply(Outcome::value(response == GTK_RESPONSE_YES  ? "true"
                               : response == GTK_RESPONSE_NO ? "false"
                                                             : "null"));
  else
    call->reply(Outcome::null());
}

// Falls back to opening the folder that holds the file.
Outcome open_containing_folder(const std::string& path) {
  g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
  g_autoptr(GFile) parent = g_file_get_parent(file);
  // A path with no parent, such as "/", or a parent that is not a directory, answers an error
  // instead of launching anything.
  if (!parent || g_file_query_file_type(parent, G_FILE_QUERY_INFO_NONE, nullptr) != G_FILE_TYPE_DIRECTORY)
    return Outcome::error("no folder to show for " + path);
  g_autofree char* uri = g_file_get_uri(parent);
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) return Outcome::error(error->message);
  return Outcome::null();
}

struct ShowItemCall {
  Reply reply;
  std::string path;
};

void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowItemCall> call(static_cast<ShowItemCall*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Any D-Bus failure, including no FileManager1 service or the 5000 ms timeout, falls back to
  // opening the containing folder.
  call->reply(answer ? Outcome::null() : open_containing_folder(call->path));
}

}  // namespace

void show_item(const std::string& path, Reply reply) {
  // Gets the session bus synchronously on the main thread. Without a bus it falls back at once.
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    reply(open_containing_folder(path));
    return;
  }
  g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
  g_autofree char* uri = g_file_get_uri(file);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  // ShowItems takes an array of URIs and a startup id, here empty. ShowItemCall keeps the path so
  // the fallback can use it.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items_done,
                         new ShowItemCall{std::move(reply), path});
}

std::optional<Extension> extension_of(std::string_view command) {
  if (command == "dialog_open" || command == "dialog_save" || command == "dialog_message" || command == "dialog_ask")
    return Extension::dialogs;
  if (command == "launcher_execute") return Extension::launcher;
  return std::nullopt;
}

std::string extension_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // Letters become bracket pairs, and glob metacharacters are bracketed so they match literally.
    // Example: "a*" gives "*.[aA][*]". Other bytes, including non-ASCII ones, are copied as they
    // are.
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == '\\') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void show_file_dialog(GtkWindow* parent, bool save, const FileDialogRequest& request, Reply reply) {
  const char* title = request.title ? request.title->c_str() : (save ? "Сохранить файл" : "Открыть файл");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                  save ? "_Сохранить" : "_Открыть", "_Отмена");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Single selection, so the response handler reads one file name.
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  add_filters(chooser, request.filters);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.default_path && !request.default_path->empty()) {
    const std::string& path = *request.default_path;
    // A directory default is opened as the current folder. For a file path, its folder is used
    // only when the path contains '/' and that folder exists, so a bare "notes.txt" leaves the
    // folder alone. Save mode prefills the base name, while open mode selects the file only if it
    // exists.
    if (is_dir(path)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else {
      g_autofree char* dir = g_path_get_dirname(path.c_str());
      g_autofree char* base = g_path_get_basename(path.c_str());
      if (path.find('/') != std::string::npos && is_dir(dir)) gtk_file_chooser_set_current_folder(chooser, dir);
      if (save)
        gtk_file_chooser_set_current_name(chooser, base);
      else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), new PendingCall{std::move(reply)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message(GtkWindow* parent, bool ask, const MessageRequest& request, Reply reply) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (request.kind == "warning") type = GTK_MESSAGE_WARNING;
  if (request.kind == "error") type = GTK_MESSAGE_ERROR;
  // The question icon replaces info only for yes/no boxes. A warning or error box keeps its own
  // icon, and any other kind shows info.
  if (ask && request.kind == "info") type = GTK_MESSAGE_QUESTION;
  GtkWidget* dialog = gtk_message_dialog_new(parent,
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, ask ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // `ask` travels with the reply so the handler knows whether to map the buttons to true, false or
  // null.
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), (new MessageCall{std::move(reply), ask}));
  gtk_widget_show(dialog);
}

}  // namespace orv::shell
