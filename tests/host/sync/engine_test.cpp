// The engine's decisions, row by row, against rclone, Apache, nginx and lighttpd.
#include <algorithm>

#include "sync/names.h"
#include "sync_fixture.h"

namespace orv::synctest {
namespace {

// Reads "Umask:" from /proc/self/status as an octal number, so "0022" gives 022. Unlike umask(),
// reading it this way leaves the mask unchanged. Falls back to 022 when the line is missing.
mode_t process_umask() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// Each test runs once for every server kind, and SetUp prepares the fixture for that kind.
class SyncEngine : public testing::TestWithParam<DavKind>, public SyncFixture {
 protected:
  void SetUp() override { set_up(GetParam()); }
};

TEST_P(SyncEngine, EmptySidesSaveAnEmptyState) {
  SyncResult r = sync();
  EXPECT_TRUE(all_empty(r)) << describe(r);
  SyncManifest m = state();
  EXPECT_TRUE(m.files.empty());
  ASSERT_TRUE(m.origin);
  EXPECT_EQ(m.origin->local_dir, local_);
  EXPECT_TRUE(fs::is_directory(local_));
}

TEST_P(SyncEngine, ServerOnlyFileIsPulledAndRecorded) {
  put_remote("a.txt", "hello\nмир\n");
  std::string log;
  SyncResult r = sync_logged(log);
  EXPECT_EQ(r.pulled, std::vector<std::string>{"a.txt"}) << describe(r);
  EXPECT_TRUE(r.pushed.empty() && r.conflicts.empty() && r.errors.empty()) << describe(r);
  EXPECT_NE(log.find("[sync] PULL a.txt\n"), std::string::npos) << log;
  EXPECT_EQ(local_text("a.txt"), "hello\nмир\n");
  // A newly pulled file gets mode 0666 less the umask, so 0644 under umask 022.
  EXPECT_EQ(fs::status(local_path("a.txt")).permissions() & fs::perms::mask, fs::perms(0666 & ~process_umask()));
  StoredState st = state().files.at("a.txt");
  EXPECT_TRUE(st.remote_mtime_ms);
  // An ETag is expected on every server except nginx.
  EXPECT_EQ(st.remote_etag.has_value(), kind() != DavKind::nginx);
  EXPECT_EQ(st.local_mtime_ms, file_mtime_ms(local_path("a.txt")));
  EXPECT_FALSE(st.local_unsent);

  r = sync();
  EXPECT_TRUE(all_empty(r)) << describe(r);
}

TEST_P(SyncEngine, LocalOnlyFileIsUploadedUnderItsEncodedName) {
  write_local("my list.txt", "задачи", 1600000000);
  std::string log;
  SyncResult r = sync_logged(log);
  EXPECT_EQ(r.pushed, std::vector<std::string>{"my list.txt"}) << describe(r);
  EXPECT_NE(log.find("[sync] PUSH my list.txt\n"), std::string::npos) << log;
  EXPECT_EQ(remote_text("my list.txt"), "задачи");
  StoredState st = state().files.at("my list.txt");
  // write_local takes seconds and the state stores milliseconds, so 1600000000 is recorded as
  // 1600000000000.
  EXPECT_EQ(st.local_mtime_ms, 1600000000000u);
  EXPECT_TRUE(st.remote_mtime_ms || st.remote_etag);

  r = sync();
  EXPECT_TRUE(all_empty(r)) << describe(r);
}

TEST_P(SyncEngine, FirstContactWithEqualTextsOnlyRecords) {
  put_remote("a.txt", "same");
  write_local("a.txt", "same", 1600000000);
  std::string log;
  SyncResult r = sync_logged(log);
  EXPECT_TRUE(all_empty(r)) << describe(r);
  // Equal texts on first contact write no [sync] line at all.
  EXPECT_EQ(log.find("[sync]"), std::string::npos) << log;
  EXPECT_EQ(state().files.at("a.txt").local_mtime_ms, 1600000000000u);
  EXPECT_TRUE(all_empty(sync()));
}

TEST_P(SyncEngine, FirstContactWithDifferentTextsWritesAConflictCopy) {
  put_remote("a.txt", "server");
  write_local("a.txt", "local", 1600000000);
  std::string log;
  SyncResult r = sync_logged(log);
  ASSERT_EQ(r.conflicts.size(), 1u) << describe(r);
  EXPECT_TRUE(r.pulled.empty() && r.pushed.empty() && r.errors.empty()) << describe(r);
  auto copies = conflict_copies("a");
  ASSERT_EQ(copies.size(), 1u);
  // The copy is named "a.conflict-" plus a stamp plus ".txt".
  EXPECT_TRUE(matches_stamp(copies[0], "a.conflict-", ".txt")) << copies[0];
  EXPECT_EQ(r.conflicts[0], "a.txt (удалённая версия сохранена как " + copies[0] + ")");
  EXPECT_NE(log.find("[sync] CONFLICT a.txt -> " + copies[0] + "\n"), std::string::npos) << log;
  EXPECT_EQ(local_text("a.txt"), "local");
  EXPECT_EQ(local_text(copies[0]), "server");
  EXPECT_EQ(remote_text("a.txt"), "server");

  // The copy goes beside the file on the server too, where the user can
  // open it; it is never taken back, and the next run has nothing to do.
  EXPECT_EQ(remote_names(), sorted({"a.txt", copies[0]}));
  EXPECT_EQ(remote_text(copies[0]), "server");
  r = sync();
  EXPECT_TRUE(all_empty(r)) << describe(r);
  EXPECT_EQ(remote_names(), sorted({"a.txt", copies[0]}));
  EXPECT_EQ(conflict_copies("a").size(), 1u);
}

TEST_P(SyncEngine, OnlyServerChangedIsPulled) {
  put_remote("a.txt", "v1");
  sync();
  next_second();
  put_remote("a.txt", "version 2");
  SyncResult r = sync();
  EXPECT_EQ(r.pulled, std::vector<std::string>{"a.txt"}) << describe(r);
  EXPECT_EQ(local_text("a.txt"), "version 2");
}

TEST_P(SyncEngine, OnlyLocalChangedIsPushedAndStaysInStep) {
  put_remote("a.txt", "v1");
  sync();
  write_local("a.txt", "local version 2", 1600000000);
  std::string log;
  SyncResult r = sync_logged(log);
  EXPECT_EQ(r.pushed, std::vector<std::string>{"a.txt"}) << describe(r);
  EXPECT_TRUE(r.pulled.empty()) << describe(r);
  EXPECT_NE(log.find("[sync] PUSH a.txt\n"), std::string::npos) << log;
  EXPECT_EQ(remote_text("a.txt"), "local version 2");
  EXPECT_EQ(state().files.at("a.txt").local_mtime_ms, 1600000000000u);

  // Apache answers the upload's PROPFIND with a weak ETag and later lists
  // the same tag strong: that is no change.
  next_second();
  next_second();
  r = sync();
  EXPECT_TRUE(all_empty(r)) << describe(r);
  EXPECT_EQ(local_text("a.txt"), "local version 2");
}

TEST_P(SyncEngine, BothChangedWriteAConflictCopyAndUploadNothing) {
  put_remote("a.txt", "v1");
  sync();
  next_second();
  put_remote("a.txt", "server v2");
  write_local("a.txt", "local v2", 1600000000);
  SyncResult r = sync();
  ASSERT_EQ(r.conflicts.size(), 1u) << describe(r);
  EXPECT_TRUE(r.pushed.empty() && r.pulled.empty()) << describe(r);
  auto copies = conflict_copies("a");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(local_text(copies[0]), "server v2");
  EXPECT_EQ(local_text("a.txt"), "local v2");
  EXPECT_EQ(remote_text("a.txt"), "server v2");
  EXPECT_EQ(remote_text(copies[0]), "server v2");
}

TEST_P(SyncEngine, BothChangedOfAFileThePageMergesLeaveTheServerTextForTheMerge) {
  // Naming a.txt in merge_names hands it to the page. The first run keeps the agreed text as
  // a.txt.base in the merge directory.
  SyncRequest rq = request_;
  rq.merge_names = {"a.txt"};
  const std::string dir = app_->path() + "/" + kSyncMergeDirName + "/";
  put_remote("a.txt", "v1");
  sync_with(rq);
  EXPECT_EQ(slurp(dir + "a.txt.base"), "v1");
  next_second();
  put_remote("a.txt", "server v2");
  write_local("a.txt", "local v2", 1600000000);

  // No copy: the server's text waits for the page, nothing is uploaded, and
  // a run before the page has merged uploads nothing either.
  for (int run = 0; run < 2; ++run) {
    SyncResult r = sync_with(rq);
    EXPECT_EQ(r.merge, std::vector<std::string>{"a.txt"}) << describe(r);
    EXPECT_TRUE(r.conflicts.empty() && r.pushed.empty() && r.pulled.empty() && r.errors.empty()) << describe(r);
    EXPECT_TRUE(conflict_copies("a").empty());
    EXPECT_EQ(slurp(dir + "a.txt.server"), "server v2");
    EXPECT_EQ(local_text("a.txt"), "local v2");
    EXPECT_EQ(remote_text("a.txt"), "server v2");
  }

  // The page's merge is uploaded and becomes the base of the next merge.
  write_local("a.txt", "merged", 1600000100);
  // With the .server file gone, the next run pushes the local text and stores it as the new base.
  fs::remove(dir + "a.txt.server");
  SyncResult r = sync_with(rq);
  EXPECT_EQ(r.pushed, std::vector<std::string>{"a.txt"}) << describe(r);
  EXPECT_EQ(remote_text("a.txt"), "merged");
  EXPECT_EQ(slurp(dir + "a.txt.base"), "merged");
  next_second();
  r = sync_with(rq);
  EXPECT_TRUE(all_empty(r) && r.merge.empty()) << describe(r);
}

// a.txt has no identifiers on either side. b.txt has "id:" entries on both sides. c.txt has an
// "[#id=…#]" marker on the server side only. The last two go to the page.
TEST_P(SyncEngine, AFileMetFirstOnBothSidesIsLeftForTheMergeOnlyWithIdentifiers) {
  SyncRequest rq = request_;
  rq.merge_names = {"a.txt", "b.txt", "c.txt"};
  put_remote("a.txt", "server text\n");
  write_local("a.txt", "local text\n", 1600000000);
  put_remote("b.txt", "task id:1\n");
  write_local("b.txt", "task id:1\nmore id:2\n", 1600000000);
  put_remote("c.txt", "[2024-05-01 10:00]\n[#id=n1#]\nnote\n");
  write_local("c.txt", "paid: said:\n", 1600000000);
  SyncResult r = sync_with(rq);
  // No base and no identifiers in either text: a copy, here and on the server.
  auto copies = conflict_copies("a");
  ASSERT_EQ(copies.size(), 1u) << describe(r);
  EXPECT_EQ(remote_text(copies[0]), "server text\n");
  EXPECT_EQ(local_text("a.txt"), "local text\n");
  // Identifiers on either side: the page merges.
  std::vector<std::string> merged = r.merge;
  std::sort(merged.begin(), merged.end());
  EXPECT_EQ(merged, (std::vector<std::string>{"b.txt", "c.txt"})) << describe(r);
  EXPECT_TRUE(conflict_copies("b").empty() && conflict_copies("c").empty());
}

TEST_P(SyncEngine, AServerTextLeftForAPageThatNoLongerMergesItBecomesAConflictCopy) {
  SyncRequest rq = request_;
  rq.merge_names = {"a.txt"};
  put_remote("a.txt", "v1");
  sync_with(rq);
  next_second();
  put_remote("a.txt", "server v2");
  write_local("a.txt", "local v2", 1600000000);
  EXPECT_EQ(sync_with(rq).merge, std::vector<std::string>{"a.txt"});
  // The tab was closed before the page merged.
  SyncResult r = sync();
  auto copies = conflict_copies("a");
  ASSERT_EQ(copies.size(), 1u) << describe(r);
  EXPECT_EQ(r.conflicts, std::vector<std::string>{"a.txt (удалённая версия сохранена как " + copies[0] + ")"});
  // The server text is saved as a copy, the local text is pushed over it, and the leftover .server
  // file is removed.
  EXPECT_EQ(r.pushed, std::vector<std::string>{"a.txt"}) << describe(r);
  EXPECT_EQ(local_text(copies[0]), "server v2");
  EXPECT_EQ(remote_text(copies[0]), "server v2");
  EXPECT_EQ(remote_text("a.txt"), "local v2");
  EXPECT_FALSE(fs::exists(app_->path() + "/" + kSyncMergeDirName + "/a.txt.server"));
}

// A file with a recorded state that is missing locally is pulled again, not deleted on the server.
TEST_P(SyncEngine, LocallyDeletedFileComesBack) {
  put_remote("a.txt", "keep me");
  sync();
  fs::remove(local_path("a.txt"));
  SyncResult r = sync();
  EXPECT_EQ(r.pulled, std::vector<std::string>{"a.txt"}) << describe(r);
  EXPECT_EQ(local_text("a.txt"), "keep me");
  EXPECT_TRUE(remote_exists("a.txt"));
}

TEST_P(SyncEngine, ServerDeletionRemovesAnUnchangedLocalCopy) {
  put_remote("a.txt", "x");
  sync();
  delete_remote_file("a.txt");
  std::string log;
  SyncResult r = sync_logged(log);
  EXPECT_EQ(r.deleted, std::vector<std::string>{"a.txt"}) << describe(r);
  // A server-side deletion removes the local file without writing a [sync] line.
  EXPECT_EQ(log.find("[sync]"), std::string::npos) << log;
  EXPECT_FALSE(local_exists("a.txt"));
  EXPECT_FALSE(state().files.contains("a.txt"));
}

TEST_P(SyncEngine, ServerDeletionKeepsAChangedLocalCopy) {
  put_remote("a.txt", "x");
  sync();
  delete_remote_file("a.txt");
  write_local("a.txt", "edited", 1600000000);
  // Two runs show the conflict is reported again each time, while the edited file is neither
  // deleted nor uploaded.
  for (int run = 0; run < 2; ++run) {
    std::string log;
    SyncResult r = sync_logged(log);
    EXPECT_EQ(r.conflicts, std::vector<std::string>{"a.txt: удалён на сервере, но изменён локально"}) << describe(r);
    EXPECT_TRUE(r.deleted.empty() && r.pushed.empty()) << describe(r);
    EXPECT_NE(log.find("[sync] CONFLICT a.txt deleted-on-server, changed-locally\n"), std::string::npos) << log;
    EXPECT_EQ(local_text("a.txt"), "edited");
  }
  EXPECT_FALSE(remote_exists("a.txt"));
}

// Only top-level regular .txt files that are not conflict copies take part, and the extension
// match ignores case. The folder.txt directory, the sub.txt collection, .md, .json and the copies
// on both sides are all left alone.
TEST_P(SyncEngine, OnlyTopLevelTextFilesOtherThanConflictCopiesTakePart) {
  write_local("x.conflict-20200101-000000.txt", "local copy", 1600000000);
  write_local("readme.md", "not text", 1600000000);
  fs::create_directories(local_path("folder.txt"));
  put_remote("y.conflict-1.txt", "server copy");
  put_remote("data.json", "{}");
  mkcol("sub.txt");
  put_remote("sub.txt/inner.txt", "deep");
  put_remote("UP.TXT", "upper");
  SyncResult r = sync();
  EXPECT_EQ(r.pulled, std::vector<std::string>{"UP.TXT"}) << describe(r);
  EXPECT_TRUE(r.pushed.empty() && r.errors.empty()) << describe(r);
  EXPECT_EQ(local_names(), (std::vector<std::string>{"UP.TXT", "folder.txt", "readme.md", "x.conflict-20200101-000000.txt"}));
  EXPECT_FALSE(remote_exists("x.conflict-20200101-000000.txt"));
  EXPECT_EQ(state().files.size(), 1u);
}

TEST_P(SyncEngine, ServerNamesAreDecodedAndMadeSafeLocally) {
  put_remote("My%20Notes.txt", "blank");
  put_remote("%D0%B7%D0%B0.txt", "cyrillic");
  put_remote("c%3Ad.txt", "colon");
  SyncResult r = sync();
  // Server names are percent-decoded, and ':' becomes '_' in the local name.
  EXPECT_EQ(sorted(r.pulled), (std::vector<std::string>{"My Notes.txt", "c_d.txt", "за.txt"})) << describe(r);
  EXPECT_EQ(local_text("My Notes.txt"), "blank");
  EXPECT_EQ(local_text("за.txt"), "cyrillic");
  EXPECT_EQ(local_text("c_d.txt"), "colon");
  // An upload of the renamed file still goes to the server's own name.
  write_local("c_d.txt", "colon edited", 1600000000);
  r = sync();
  EXPECT_EQ(r.pushed, std::vector<std::string>{"c_d.txt"}) << describe(r);
  // The upload goes to the server name "c:d.txt" remembered from the pull, not to the local name.
  EXPECT_EQ(remote_text("c:d.txt"), "colon edited");
  EXPECT_FALSE(remote_exists("c_d.txt"));
}

// Both server names map to the local name a_b.txt, and the test expects the underscore file's text
// to end up there.
TEST_P(SyncEngine, OfTwoServerFilesWithOneLocalNameTheLaterWins) {
  put_remote("a%3Ab.txt", "colon");
  put_remote("a_b.txt", "underscore");
  SyncResult r = sync();
  EXPECT_EQ(r.pulled, std::vector<std::string>{"a_b.txt"}) << describe(r);
  EXPECT_EQ(local_text("a_b.txt"), "underscore");
}

TEST_P(SyncEngine, FailedListingTouchesNothing) {
  put_remote("a.txt", "x");
  sync();
  write_local("a.txt", "edited", 1600000000);
  // The state file's bytes are kept to show that a failed listing writes nothing.
  std::string before = slurp(state_path());
  SyncRequest wrong = request_;
  wrong.target.password = "wrong";
  SyncResult r = sync_with(wrong);
  EXPECT_EQ(r.errors, std::vector<std::string>{"PROPFIND /: HTTP 401"}) << describe(r);
  EXPECT_TRUE(r.pushed.empty() && r.pulled.empty() && r.conflicts.empty() && r.deleted.empty());
  EXPECT_EQ(slurp(state_path()), before);
  EXPECT_EQ(local_text("a.txt"), "edited");
  EXPECT_EQ(remote_text("a.txt"), "x");
}

TEST_P(SyncEngine, EntriesOfNamesOnNeitherSideArePruned) {
  // The manifest is written by hand with an origin matching this run. gone.txt, on neither side,
  // must be dropped, while a.txt stays and is pulled.
  SyncManifest m;
  m.origin = SyncOrigin{make_base_url(url_), "/", local_};
  m.files["gone.txt"].local_mtime_ms = 5;
  m.files["a.txt"].local_mtime_ms = 5;
  ASSERT_TRUE(save_sync_manifest(state_path(), m));
  put_remote("a.txt", "x");
  SyncResult r = sync();
  EXPECT_EQ(r.pulled, std::vector<std::string>{"a.txt"}) << describe(r);
  auto files = state().files;
  EXPECT_FALSE(files.contains("gone.txt"));
  EXPECT_TRUE(files.contains("a.txt"));
}

TEST_P(SyncEngine, PullOverAnEntryTheScanDidNotTakeFails) {
  // A directory at the pull's destination makes the write fail with EEXIST. The run reports an
  // error and records no state.
  put_remote("a.txt", "x");
  fs::create_directories(local_path("a.txt"));
  SyncResult r = sync();
  EXPECT_EQ(r.errors, std::vector<std::string>{"write a.txt: File exists (os error 17)"}) << describe(r);
  EXPECT_TRUE(r.pulled.empty());
  EXPECT_FALSE(state().files.contains("a.txt"));
  EXPECT_TRUE(fs::is_directory(local_path("a.txt")));
}

TEST_P(SyncEngine, LocalTextThatIsNotUtf8IsNotUploaded) {
  put_remote("a.txt", "v1");
  sync();
  // Neither text is valid UTF-8, so both reads fail and nothing is uploaded or recorded.
  write_local("a.txt", "bad \xFF byte", 1600000000);
  write_local("new.txt", "\xC0\x80", 1600000000);
  SyncResult r = sync();
  EXPECT_EQ(sorted(r.errors), (std::vector<std::string>{"read local a.txt: stream did not contain valid UTF-8",
                                                         "read local new.txt: stream did not contain valid UTF-8"}))
      << describe(r);
  EXPECT_TRUE(r.pushed.empty());
  EXPECT_EQ(remote_text("a.txt"), "v1");
  EXPECT_FALSE(remote_exists("new.txt"));
  EXPECT_FALSE(state().files.contains("new.txt"));
}

TEST_P(SyncEngine, PullReplacesTheWholeFileKeepingItsLinkAndMode) {
  put_remote("a.txt", "v1");
  put_remote("b.txt", "v1");
  sync();
  // a.txt becomes a link to a file elsewhere; b.txt gets a mode of its own.
  std::string target = app_->path() + "/elsewhere.txt";
  fs::rename(local_path("a.txt"), target);
  fs::create_symlink(target, local_path("a.txt"));
  ::chmod(local_path("b.txt").c_str(), 0600);
  // The link target's mtime and the manifest are set to match, so the local side counts as
  // unchanged and only the server change decides.
  set_mtime(target, 1600000000);
  SyncManifest m = state();
  m.files["a.txt"].local_mtime_ms = 1600000000000u;
  m.files["b.txt"].local_mtime_ms = file_mtime_ms(local_path("b.txt"));
  ASSERT_TRUE(save_sync_manifest(state_path(), m));
  next_second();
  put_remote("a.txt", "version 2");
  put_remote("b.txt", "version 2");
  SyncResult r = sync();
  EXPECT_EQ(sorted(r.pulled), (std::vector<std::string>{"a.txt", "b.txt"})) << describe(r);
  // The pull writes through the link into its target and keeps b.txt's 0600 mode.
  EXPECT_TRUE(fs::is_symlink(local_path("a.txt")));
  EXPECT_EQ(slurp(target), "version 2");
  EXPECT_EQ(fs::status(local_path("b.txt")).permissions() & fs::perms::mask, fs::perms(0600));
  EXPECT_EQ(local_text("b.txt"), "version 2");
  // Nothing but the mirrored files is left in the folder.
  EXPECT_EQ(local_names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Instantiates every SyncEngine test for the four servers, naming each instance with kind_name.
INSTANTIATE_TEST_SUITE_P(Servers, SyncEngine,
                         testing::Values(DavKind::rclone, DavKind::apache, DavKind::nginx, DavKind::lighttpd),
                         kind_name);

// Calls run_sync directly. A local directory under a regular file is rejected, and so is a missing
// data directory. An unreachable server still resolves, with one PROPFIND error and no state file
// written.
TEST(SyncEngineStart, RejectsOnlyWhenItCannotStart) {
  test::TempDir dir;
  spit(dir.path() + "/file", "x");
  SyncRequest rq;
  rq.target.base_url = "http://127.0.0.1:9/";
  rq.local_dir = dir.path() + "/file/notes-sync";
  auto r = run_sync(rq, dir.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "mkdir local dir: Not a directory (os error 20)");

  rq.local_dir = dir.path() + "/notes-sync";
  r = run_sync(rq, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());

  // A server that cannot be reached is a failed listing, not a rejection.
  rq.target.base_url = "http://127.0.0.1:" + std::to_string(test::free_loopback_port()) + "/";
  rq.remote_dir = "/";
  r = run_sync(rq, dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r.value().errors.size(), 1u);
  EXPECT_TRUE(r.value().errors[0].starts_with("PROPFIND /: PROPFIND failed: error sending request"))
      << r.value().errors[0];
  EXPECT_FALSE(fs::exists(dir.path() + "/sync-state.json"));
}

}  // namespace
}  // namespace orv::synctest
