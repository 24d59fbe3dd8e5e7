// The WebDAV password in the desktop's credential store: one entry per user
// name under one service. The store itself is the shell's (CredentialStore).
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "host.h"

namespace orv {

// The entry's attributes: service = kPasswordService, account = user name.
inline constexpr const char* kPasswordService = "quillbramble-orv/webdav";
inline constexpr const char* kNoEntry = "No matching entry found in secure storage";

// The platform's credential store: at most one secret per service and
// account. Failures carry the display text of the store's error.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Creates the entry or replaces its secret.
  virtual Status save(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // The stored secret's bytes; nullopt when there is no entry.
  virtual Result<std::optional<std::string>> load(const std::string& service, const std::string& account) = 0;
  // False when there was no entry.
  virtual Result<bool> remove(const std::string& service, const std::string& account) = 0;
};

// Resolve with null, the password text and null; reject with the store's
// error text (also when nothing is stored for load and delete). Without a
// store every call rejects as a store that cannot be reached.
Outcome webdav_password_save(CredentialStore* store, const std::string& username, const std::string& password);
Outcome webdav_password_load(CredentialStore* store, const std::string& username);
Outcome webdav_password_delete(CredentialStore* store, const std::string& username);

}  // namespace orv
