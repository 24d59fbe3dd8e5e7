// The password commands when the credential store cannot be reached (the
// test's session bus address leads nowhere).
#include <gtest/gtest.h>

#include <string>

#include "shell/secret_store.h"
#include "test_host.h"

namespace orv::test {
namespace {

TEST(PasswordUnreachable, EveryCommandRejectsWithTheAccessText) {
  shell::SecretServiceStore store;
  TestApp app;
  app.credentials = &store;
  TestWindow window;
  const std::string prefix = "Couldn't access platform secure storage: ";
  for (const auto& [name, args] : {std::pair{"webdav_password_save", R"({"username":"u","password":"p"})"},
                                   std::pair{"webdav_password_load", R"({"username":"u"})"},
                                   std::pair{"webdav_password_delete", R"({"username":"u"})"}}) {
    const Outcome outcome = answer_of(app, window, name, args);
    EXPECT_FALSE(outcome.ok) << name;
    EXPECT_EQ(outcome.text.rfind(prefix, 0), 0u) << name << ": " << outcome.text;
    EXPECT_GT(outcome.text.size(), prefix.size()) << name;  // carries the system detail
    EXPECT_EQ(outcome.text.find("\"p\""), std::string::npos);
  }
}

}  // namespace
}  // namespace orv::test
