#include "commands/password_commands.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/utf8.h"

namespace orv {
namespace {

// Upper bounds on an entry, kept the same on every platform the workspace
// may travel to: the account in bytes, the secret in bytes of UTF-16.
constexpr size_t kAccountLimit = 513;
constexpr size_t kSecretLimit = 2560;

constexpr const char* kNoEntry = "No matching entry found in secure storage";

SecretSchema make_schema(SecretSchemaFlags flags) {
  return {"com.quillbramble.orv.WebDavPassword",
          flags,
          {
              {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
          },
          0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Matched by attributes only, so the entry is found whichever program
// wrote it.
const SecretSchema* schema() {
  static const SecretSchema s = make_schema(SECRET_SCHEMA_DONT_MATCH_NAME);
  return &s;
}

// The same schema matched by name too: only the entries this program wrote.
const SecretSchema* own_schema() {
  static const SecretSchema s = make_schema(SECRET_SCHEMA_NONE);
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The store's error in the form the page shows.
std::string store_error_text(const GError* error) {
  std::string detail = error->message ? error->message : "";
  if (g_dbus_error_is_remote_error(error)) {
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    detail = copy->message ? copy->message : "";
    g_error_free(copy);
  }
  bool unreachable = error->domain == G_IO_ERROR;  // no session bus to talk to
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        unreachable = true;
        break;
      default:
        break;
    }
  }
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) unreachable = true;
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) return kNoEntry;
  return (unreachable ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ") + detail;
}

std::string limit_text(const char* name, size_t limit) {
  return std::string("Attribute '") + name + "' is longer than platform limit of " + std::to_string(limit) + " chars";
}

std::optional<std::string> check_account(const std::string& username) {
  if (username.size() > kAccountLimit) return limit_text("username", kAccountLimit);
  // The store takes the account as a C string: "u\0x" would address the
  // entry of "u".
  if (username.find('\0') != std::string::npos) return std::string("Attribute 'username' contains a NUL character");
  return std::nullopt;
}

// Bytes the text takes as UTF-16 (two per code unit). The text is UTF-8:
// a 4-byte sequence is a surrogate pair, everything else one unit.
size_t utf16_bytes(const std::string& text) {
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    units += (c >= 0xF0) ? 2 : 1;
  }
  return units * 2;
}

}  // namespace

Outcome webdav_password_save(const std::string& username, const std::string& password) {
  if (auto err = check_account(username)) return Outcome::error(*err);
  if (utf16_bytes(password) > kSecretLimit) return Outcome::error(limit_text("password", kSecretLimit));
  ValuePtr value(secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
  const std::string label = "Quillbramble Orv WebDAV password for " + username;
  GError* raw = nullptr;
  const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                        value.get(), nullptr, &raw, "service", kPasswordService,
                                                        "account", username.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return Outcome::error(store_error_text(error.get()));
  if (!ok) return Outcome::error("Platform secure storage failure: the password was not stored");
  return Outcome::null();
}

Outcome webdav_password_load(const std::string& username) {
  if (auto err = check_account(username)) return Outcome::error(*err);
  // A save replaces only the entry this program wrote, so that one comes
  // first; an entry written by another program is the fallback.
  ValuePtr value;
  for (const SecretSchema* match : {own_schema(), schema()}) {
    GError* raw = nullptr;
    value.reset(secret_password_lookup_binary_sync(match, nullptr, &raw, "service", kPasswordService, "account",
                                                   username.c_str(), nullptr));
    ErrorPtr error(raw);
    if (error) return Outcome::error(store_error_text(error.get()));
    if (value) break;
  }
  if (!value) return Outcome::error(kNoEntry);  // libsecret reports a missing entry as "nothing"
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  const std::string password(bytes ? bytes : "", bytes ? length : 0);
  if (!is_valid_utf8(password)) return Outcome::error("Data is not UTF-8 encoded");
  return Outcome::value(nlohmann::json(password).dump());
}

Outcome webdav_password_delete(const std::string& username) {
  if (auto err = check_account(username)) return Outcome::error(*err);
  GError* raw = nullptr;
  const gboolean removed = secret_password_clear_sync(schema(), nullptr, &raw, "service", kPasswordService, "account",
                                                      username.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return Outcome::error(store_error_text(error.get()));
  if (!removed) return Outcome::error(kNoEntry);  // nothing stored: reported as "nothing removed"
  return Outcome::null();
}

}  // namespace orv
