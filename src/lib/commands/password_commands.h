// The WebDAV password in the desktop's credential store (the Secret
// Service through libsecret): one entry per user name under one service.
#pragma once

#include <string>

#include "host.h"

namespace orv {

// The entry's attributes: service = kPasswordService, account = user name.
inline constexpr const char* kPasswordService = "quillbramble-orv/webdav";

// Resolve with null, the password text and null; reject with the store's
// error text (also when nothing is stored for load and delete).
Outcome webdav_password_save(const std::string& username, const std::string& password);
Outcome webdav_password_load(const std::string& username);
Outcome webdav_password_delete(const std::string& username);

}  // namespace orv
