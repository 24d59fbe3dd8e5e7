#include "commands/password_commands.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "base/utf8.h"

namespace orv {
namespace {

// Upper bounds on an entry, kept the same on every platform the workspace
// may travel to: the account in bytes, the secret in bytes of UTF-16.
constexpr size_t kAccountLimit = 513;
constexpr size_t kSecretLimit = 2560;

constexpr const char* kNoStore = "Couldn't access platform secure storage: no credential store";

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

Outcome webdav_password_save(CredentialStore* store, const std::string& username, const std::string& password) {
  if (auto err = check_account(username)) return Outcome::error(*err);
  if (utf16_bytes(password) > kSecretLimit) return Outcome::error(limit_text("password", kSecretLimit));
  if (!store) return Outcome::error(kNoStore);
  if (auto saved = store->save(kPasswordService, username, password); !saved) return Outcome::error(saved.error());
  return Outcome::null();
}

Outcome webdav_password_load(CredentialStore* store, const std::string& username) {
  if (auto err = check_account(username)) return Outcome::error(*err);
  if (!store) return Outcome::error(kNoStore);
  auto loaded = store->load(kPasswordService, username);
  if (!loaded) return Outcome::error(loaded.error());
  if (!*loaded) return Outcome::error(kNoEntry);
  const std::string& password = **loaded;
  if (!is_valid_utf8(password)) return Outcome::error("Data is not UTF-8 encoded");
  return Outcome::value(nlohmann::json(password).dump());
}

Outcome webdav_password_delete(CredentialStore* store, const std::string& username) {
  if (auto err = check_account(username)) return Outcome::error(*err);
  if (!store) return Outcome::error(kNoStore);
  auto removed = store->remove(kPasswordService, username);
  if (!removed) return Outcome::error(removed.error());
  if (!*removed) return Outcome::error(kNoEntry);
  return Outcome::null();
}

}  // namespace orv
