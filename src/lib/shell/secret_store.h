// The credential store on Linux: the Secret Service (gnome-keyring and
// others) through libsecret.
#pragma once

#include "commands/password_commands.h"

namespace orv::shell {

class SecretServiceStore : public CredentialStore {
 public:
  Status save(const std::string& service, const std::string& account, const std::string& secret) override;
  Result<std::optional<std::string>> load(const std::string& service, const std::string& account) override;
  Result<bool> remove(const std::string& service, const std::string& account) override;
};

}  // namespace orv::shell
