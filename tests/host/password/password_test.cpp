// The password commands against the real Secret Service (gnome-keyring).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/secret_store.h"
#include "test_host.h"

namespace orv::test {
namespace {

using json = nlohmann::json;

// The rejection text that load and delete give when the account has no entry; kReject wraps it the
// way loaded() reports a rejection.
constexpr const char* kNoEntry = "No matching entry found in secure storage";

class Password : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when no session bus address is set, because the store reaches the
    // Secret Service over that bus; the store must be attached before any command is sent.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a D-Bus session: run under tools/headless";
    app_.credentials = &store_;
  }

  Outcome save(const std::string& user, const std::string& password) {
    // Building the arguments with nlohmann escapes quotes, control characters and NUL, so every
    // byte of the name and password reaches the command as given.
    return answer_of(app_, window_, "webdav_password_save", json{{"username", user}, {"password", password}}.dump());
  }
  Outcome load(const std::string& user) {
    return answer_of(app_, window_, "webdav_password_load", json{{"username", user}}.dump());
  }
  Outcome remove(const std::string& user) {
    return answer_of(app_, window_, "webdav_password_delete", json{{"username", user}}.dump());
  }
  // The loaded password as text, or "<rejected: ...>".
  std::string loaded(const std::string& user) {
    const Outcome o = load(user);
    // A successful load answers with a JSON string literal, so "\"first\"" parses to first; a
    // rejection is wrapped so that a test compares it with kReject in one check.
    return o.ok ? json::parse(o.text).get<std::string>() : "<rejected: " + o.text + ">";
  }

  shell::SecretServiceStore store_;
  TestApp app_;
  TestWindow window_;
};

// A schema that knows only the two attributes, as any other client of the
// store would look the entry up.
const SecretSchema* generic_schema() {
  // Static, so the returned pointer stays valid for every lookup; SECRET_SCHEMA_DONT_MATCH_NAME
  // makes libsecret ignore the schema name, so entries match on service and account alone, and the
  // null-named attribute ends the list.
  static const SecretSchema s = {"org.example.Generic",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

const std::string kReject = "<rejected: " + std::string(kNoEntry) + ">";

TEST_F(Password, SaveLoadDeleteRoundTrip) {
  // Each step depends on the one before: absent at first, then a save answers the JSON null and a
  // load returns the saved text.
  EXPECT_EQ(loaded("round-trip"), kReject);
  EXPECT_EQ(save("round-trip", "first").text, "null");
  EXPECT_EQ(load("round-trip").text, "\"first\"");
  EXPECT_EQ(save("round-trip", "second").text, "null");  // replaces, one entry
  EXPECT_EQ(loaded("round-trip"), "second");
  EXPECT_EQ(remove("round-trip").text, "null");
  EXPECT_EQ(loaded("round-trip"), kReject);
  // Deleting an entry that is already gone fails with kNoEntry instead of succeeding quietly.
  const Outcome again = remove("round-trip");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.text, kNoEntry);
}

TEST_F(Password, TextIsKeptExactly) {
  // The embedded NUL needs the explicit length 10, since the literal alone would stop at the NUL;
  // every password is saved over the same account in turn.
  const std::string passwords[] = {
      "\xF0\x9F\x94\x91 \xF0\x90\x90\xB7 key",           // outside the BMP
      "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C",  // Cyrillic
      "quote\" back\\slash\ttab\nline",
      std::string("nul\0inside", 10),
      "",
  };
  for (const std::string& password : passwords) {
    ASSERT_EQ(save("exact", password).text, "null");
    EXPECT_EQ(loaded("exact"), password) << testing::PrintToString(password);
  }
  remove("exact");
}

TEST_F(Password, AccountsAreIndependentAndExact) {
  // These names differ only in case, spaces, script or an @ sign, and each must keep its own
  // entry.
  const std::string users[] = {"alice", "Alice", " alice", "alice ", "al ice", "\xD0\x90\xD0\xBB\xD0\xB8\xD1\x81\xD0\xB0", "alice@example.org"};
  for (const std::string& user : users) ASSERT_EQ(save(user, "pw:" + user).text, "null");
  for (const std::string& user : users) EXPECT_EQ(loaded(user), "pw:" + user) << user;
  EXPECT_EQ(remove("Alice").text, "null");
  EXPECT_EQ(loaded("Alice"), kReject);
  EXPECT_EQ(loaded("alice"), "pw:alice");
  for (const std::string& user : users) remove(user);
}

// A user name with a NUL would reach the store cut short, as another
// account: every command refuses it and that account's entry is untouched.
TEST_F(Password, UserNameWithNulIsRefused) {
  ASSERT_EQ(save("nul-user", "kept").text, "null");
  // With length 10 the NUL and the trailing x are kept; cut at the NUL, the name would be
  // "nul-user", the account saved just above.
  const std::string cut = std::string("nul-user\0x", 10);
  for (const Outcome& o : {save(cut, "lost"), load(cut), remove(cut)}) {
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.text, "Attribute 'username' contains a NUL character");
  }
  // The refused save of "lost" left the earlier entry as it was.
  EXPECT_EQ(loaded("nul-user"), "kept");
  remove("nul-user");
}

TEST_F(Password, EntryIsFoundByServiceAndAccount) {
  ASSERT_EQ(save("form@example.org", "s3cret").text, "null");
  GError* error = nullptr;
  // Looks the entry up with only the service and account attributes, as another client of the
  // store would.
  gchar* found = secret_password_lookup_sync(generic_schema(), nullptr, &error, "service", "quillbramble-orv/webdav",
                                             "account", "form@example.org", nullptr);
  // error->message is evaluated only when the assertion fails, that is, when error is set.
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "s3cret");
  secret_password_free(found);
  remove("form@example.org");
}

// An entry another program wrote for the account is read until this program
// saves one; from then on the saved password is what loads.
TEST_F(Password, SavedPasswordWinsOverAnotherProgramsEntry) {
  GError* error = nullptr;
  // Writes into the default collection under the generic schema, standing in for another program's
  // entry for the same service and account.
  ASSERT_TRUE(secret_password_store_sync(generic_schema(), SECRET_COLLECTION_DEFAULT, "other", "theirs", nullptr,
                                         &error, "service", "quillbramble-orv/webdav", "account", "shared", nullptr))
      << (error ? error->message : "");
  EXPECT_EQ(loaded("shared"), "theirs");
  ASSERT_EQ(save("shared", "mine").text, "null");
  EXPECT_EQ(loaded("shared"), "mine");
  ASSERT_EQ(save("shared", "mine again").text, "null");
  EXPECT_EQ(loaded("shared"), "mine again");
  // Delete removes every entry for the account.
  EXPECT_EQ(remove("shared").text, "null");
  EXPECT_EQ(loaded("shared"), kReject);
}

TEST_F(Password, StoredSecretThatIsNotTextIsRefused) {
  // Four bytes given with an explicit length because of the embedded NUL; the load must refuse
  // them as text.
  SecretValue* value = secret_value_new("\xff\xfe\x00x", 4, "application/octet-stream");
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_binary_sync(generic_schema(), SECRET_COLLECTION_DEFAULT, "test", value, nullptr,
                                                &error, "service", "quillbramble-orv/webdav", "account", "binary",
                                                nullptr))
      << (error ? error->message : "");
  secret_value_unref(value);
  const Outcome outcome = load("binary");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "Data is not UTF-8 encoded");
  remove("binary");
}

TEST_F(Password, LimitsAreCheckedBeforeTheStore) {
  // The account: at most 513 bytes.
  const std::string long_user(514, 'u');
  // These checks happen before the store is reached: all three commands refuse 514 bytes with the
  // same text, while 513 bytes saves.
  for (const Outcome& o : {save(long_user, "x"), load(long_user), remove(long_user)}) {
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.text, "Attribute 'username' is longer than platform limit of 513 chars");
  }
  const std::string max_user(513, 'u');
  EXPECT_EQ(save(max_user, "x").text, "null");
  remove(max_user);

  // The secret: at most 2560 bytes as UTF-16, so 1280 BMP characters or 640
  // characters that each take a surrogate pair.
  const std::string too_long = "Attribute 'password' is longer than platform limit of 2560 chars";
  std::string bmp;
  // Each appended sequence is a two-byte BMP character, so 1280 of them come to 1280 × 2 = 2560
  // UTF-16 bytes; 640 four-byte sequences each take a surrogate pair, giving 640 × 4 = 2560. One
  // more "a" makes either 2562.
  for (int i = 0; i < 1280; ++i) bmp += "\xD0\xAF";
  std::string astral;
  for (int i = 0; i < 640; ++i) astral += "\xF0\x9F\x94\x91";
  EXPECT_EQ(save("limits", bmp).text, "null");
  EXPECT_EQ(save("limits", astral).text, "null");
  // Reading the astral text back shows that the second save at the limit replaced the first.
  EXPECT_EQ(loaded("limits"), astral);
  EXPECT_EQ(save("limits", bmp + "a").text, too_long);
  EXPECT_EQ(save("limits", astral + "a").text, too_long);
  EXPECT_EQ(loaded("limits"), astral);  // nothing written by a refused save
  remove("limits");
}

}  // namespace
}  // namespace orv::test
