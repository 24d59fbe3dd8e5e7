// The credential store on Linux: the Secret Service (gnome-keyring and
// others) through libsecret.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "commands/password_commands.h"

namespace orv::shell {

// Called from workers (the password commands never run on the main loop).
// Calls run one at a time, and each is given up after `limit`: a keyring
// that shows a prompt nobody answers, or a service that is started and
// never replies, ends in the cannot-be-reached error.
class SecretServiceStore : public CredentialStore {
 public:
  static constexpr std::chrono::seconds kDefaultLimit{20};
  explicit SecretServiceStore(std::chrono::milliseconds limit = kDefaultLimit) : limit_(limit) {}

  Status save(const std::string& service, const std::string& account, const std::string& secret) override;
  Result<std::optional<std::string>> load(const std::string& service, const std::string& account) override;
  Result<bool> remove(const std::string& service, const std::string& account) override;

 private:
  std::chrono::milliseconds limit_;
  std::shared_ptr<std::timed_mutex> calls_ = std::make_shared<std::timed_mutex>();
};

}  // namespace orv::shell
