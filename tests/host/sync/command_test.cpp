// The sync_all command body: the engine's result as JSON, or the rejection.
#include "commands/commands.h"
#include "commands/hotkeys.h"
#include "commands/window_commands.h"
#include "sync_fixture.h"

namespace orv::synctest {
namespace {

// An App whose data directory the test can set or clear. spawn runs the task inline, so sync_all
// has finished its work when it returns, and emitted events are dropped.
class DataDirApp : public App {
 public:
  std::optional<std::string> data_dir;
  std::optional<std::string> app_data_dir() override { return data_dir; }
  std::string temp_dir() override { return "/tmp"; }
  void emit(const std::string&, const std::string&) override {}
  void spawn(std::function<void()> task) override { task(); }
  HotkeyState& hotkey_state() override { return hotkeys_; }
  CloseAllowed& close_allowed() override { return close_; }

 private:
  HotkeyState hotkeys_;
  CloseAllowed close_;
};

class SyncCommand : public testing::Test, public SyncFixture {
 protected:
  void SetUp() override { set_up(DavKind::rclone); }
};

TEST_F(SyncCommand, ResolvesWithTheResultAndRejectsWhenItCannotStart) {
  put_remote("a.txt", "x");
  DataDirApp app;
  app.data_dir = app_->path();
  Outcome o = sync_all(app, webdav_target(url_, user(), password()), "/", local_, false);
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_EQ(o.text, R"({"pushed":[],"pulled":["a.txt"],"conflicts":[],"deleted":[],"errors":[]})");
  EXPECT_TRUE(fs::exists(state_path()));

  // With a wrong password the listing fails, yet sync_all still resolves with the error in the
  // JSON result.
  o = sync_all(app, webdav_target(url_, user(), "wrong"), "/", local_, false);
  ASSERT_TRUE(o.ok) << o.text;  // a failed listing still resolves
  EXPECT_EQ(o.text, R"({"pushed":[],"pulled":[],"conflicts":[],"deleted":[],"errors":["PROPFIND /: HTTP 401"]})");

  // A regular file named "plain" stands where a parent directory is needed, so creating the mirror
  // fails with ENOTDIR and sync_all rejects.
  spit(app_->path() + "/plain", "");
  o = sync_all(app, webdav_target(url_, user(), password()), "/", app_->path() + "/plain/mirror", false);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.text, "mkdir local dir: Not a directory (os error 20)");

  // With no data directory, sync_all cannot start and rejects with a non-empty message.
  app.data_dir.reset();
  o = sync_all(app, webdav_target(url_, user(), password()), "/", local_, false);
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(o.text.empty());
}

}  // namespace
}  // namespace orv::synctest
