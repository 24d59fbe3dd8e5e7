// What the engine must never do: lose a local edit, overwrite what it did
// not look at, apply a state to the wrong folder, or act on a broken
// listing; and what a run stopped part-way leaves behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>
#include <ctime>
#include <nlohmann/json.hpp>

#include "support/fault_server.h"
#include "sync/names.h"
#include "sync_fixture.h"

// Checks that sync runs never lose a local edit, never overwrite what they did not look at, never
// apply a state to the wrong server folder and never act on a broken listing, against four real
// WebDAV servers and against a scripted FaultServer. Child runs reuse this executable: the static
// ChildEntry object's constructor runs during static initialization, and when ORV_SYNC_CHILD is
// set it does one run_sync from a JSON spec, writes the result to a file and exits.
// write_child_spec, sync_as_nobody and KilledRunLosesNothing only have to spawn self_exe with that
// variable set. SyncFaults tests work through SyncFixture helpers, while ScriptedSync tests
// install a request handler with start() before calling sync(). Many tests check that a failed run
// leaves the state file byte for byte as it was. environ is declared here so the killed-run test
// can pass the parent's environment on to posix_spawn.
extern char** environ;

namespace orv::synctest {
namespace {

// The test program re-runs itself as a child to sync under another user or
// to be killed mid-run: ORV_SYNC_CHILD names a JSON file with the request.
struct ChildEntry {
  // Runs in every process of this executable; without ORV_SYNC_CHILD it returns at once, so the
  // normal test run is unaffected. A malformed spec makes json::parse throw, and since nothing
  // catches it during static initialization the child terminates.
  ChildEntry() {
    const char* spec = std::getenv("ORV_SYNC_CHILD");
    if (!spec) return;
    auto j = nlohmann::json::parse(slurp(spec));
    SyncRequest rq;
    rq.target = webdav_target(j["url"].get<std::string>(), j["user"].get<std::string>(),
                              j["password"].get<std::string>());
    rq.remote_dir = j["remote_dir"];
    rq.local_dir = j["local_dir"];
    auto r = run_sync(rq, j["app_dir"].get<std::string>());
    // The out file holds either the JSON result or a line starting with "ERROR ". std::_Exit(0)
    // ends the child at once, without running the test framework or static destructors, so exit
    // status 0 only shows the child reached this point, not that the sync succeeded.
    spit(j["out"].get<std::string>(), r.ok() ? sync_result_json(r.value()) : "ERROR " + r.error());
    std::_Exit(0);
  }
} child_entry;

// Reads the Linux /proc link to the running binary, so the child runs exactly the same test build.
std::string self_exe() { return fs::read_symlink("/proc/self/exe"); }

// Copies the fixture's request, password included, into dir/spec.json and names dir/out.json as
// the place for the child's answer.
std::string write_child_spec(const SyncFixture& f, const std::string& dir) {
  nlohmann::json j = {{"url", f.request_.target.base_url}, {"user", f.request_.target.user},
                      {"password", f.request_.target.password}, {"remote_dir", f.request_.remote_dir},
                      {"local_dir", f.request_.local_dir}, {"app_dir", f.app_->path()},
                      {"out", dir + "/out.json"}};
  // The spec is then made world-readable so a child running as uid 65534 can read a file created
  // by another user.
  spit(dir + "/spec.json", j.dump());
  ::chmod((dir + "/spec.json").c_str(), 0644);
  return dir + "/spec.json";
}

// Reverses sync_result_json. Each of the five keys must be present as an array of strings,
// otherwise nlohmann throws.
SyncResult parse_result(const std::string& text) {
  SyncResult r;
  auto j = nlohmann::json::parse(text);
  r.pushed = j["pushed"].get<std::vector<std::string>>();
  r.pulled = j["pulled"].get<std::vector<std::string>>();
  r.conflicts = j["conflicts"].get<std::vector<std::string>>();
  r.deleted = j["deleted"].get<std::vector<std::string>>();
  r.errors = j["errors"].get<std::vector<std::string>>();
  return r;
}

// One run as the unprivileged user 65534, so that permissions hold even
// when the tests run as root.
SyncResult sync_as_nobody(const SyncFixture& f) {
  // The directory is opened to everyone, because the child running as 65534 must create out.json
  // in it.
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  std::string spec = write_child_spec(f, dir.path());
  // setpriv switches real and effective uid and gid to 65534 and drops supplementary groups. env
  // then adds the spec variable and execs this binary, with a 60 s limit and its output in
  // child.log.
  int rc = test::run_program({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                              "ORV_SYNC_CHILD=" + spec, self_exe()},
                             dir.path() + "/child.log", std::chrono::seconds(60));
  EXPECT_EQ(rc, 0) << slurp(dir.path() + "/child.log");
  std::string out = slurp(dir.path() + "/out.json");
  EXPECT_FALSE(out.starts_with("ERROR")) << out;
  // If the child died before writing, or reported an error, a failure has already been recorded
  // above, and the caller gets an empty result whose vectors are all empty.
  if (out.empty() || out.starts_with("ERROR")) return {};
  return parse_result(out);
}

// Each TEST_P below runs once per DavKind listed in INSTANTIATE_TEST_SUITE_P, and SetUp starts the
// matching server through the fixture.
class SyncFaults : public testing::TestWithParam<DavKind>, public SyncFixture {
 protected:
  void SetUp() override { set_up(GetParam()); }
};

TEST_P(SyncFaults, ServerChangeAfterAConflictNeverReplacesTheLocalText) {
  put_remote("a.txt", "server v1");
  write_local("a.txt", "local only", 1600000000);
  // There is no stored state and the two texts differ, so the first run makes a conflict copy
  // holding the server text. local_unsent records that the local text has not been uploaded.
  ASSERT_EQ(sync().conflicts.size(), 1u);
  EXPECT_TRUE(state().files.at("a.txt").local_unsent);

  // Moves on to a new second so the second server version cannot carry the same time as the first.
  next_second();
  put_remote("a.txt", "server version 2");
  SyncResult r = sync();
  EXPECT_EQ(r.conflicts.size(), 1u) << describe(r);
  EXPECT_TRUE(r.pulled.empty()) << describe(r);
  EXPECT_EQ(local_text("a.txt"), "local only");
  // Each server version gets its own copy: "server v1" from the first run and "server version 2"
  // now. Their order in the listing is not fixed, which is why the texts are sorted.
  auto copies = conflict_copies("a");
  ASSERT_EQ(copies.size(), 2u);
  std::vector<std::string> texts{local_text(copies[0]), local_text(copies[1])};
  EXPECT_EQ(sorted(texts), (std::vector<std::string>{"server v1", "server version 2"}));

  // Nor does a deletion on the server remove it.
  delete_remote_file("a.txt");
  // A server deletion of a file with unsent local text is reported with the fixed conflict message
  // rather than carried out locally.
  r = sync();
  EXPECT_EQ(r.conflicts, std::vector<std::string>{"a.txt: удалён на сервере, но изменён локально"}) << describe(r);
  EXPECT_TRUE(r.deleted.empty());
  EXPECT_EQ(local_text("a.txt"), "local only");
}

TEST_P(SyncFaults, EditAfterAConflictIsUploadedAndClearsTheMark) {
  put_remote("a.txt", "server");
  write_local("a.txt", "local", 1600000000);
  sync();
  // A later local mtime (100 s after the first write) marks the file as edited again after the
  // conflict.
  write_local("a.txt", "merged by hand", 1600000100);
  SyncResult r = sync();
  EXPECT_EQ(r.pushed, std::vector<std::string>{"a.txt"}) << describe(r);
  EXPECT_EQ(remote_text("a.txt"), "merged by hand");
  EXPECT_FALSE(state().files.at("a.txt").local_unsent);
  // In step again: a later server change is an ordinary pull.
  next_second();
  put_remote("a.txt", "server after merge");
  r = sync();
  EXPECT_EQ(r.pulled, std::vector<std::string>{"a.txt"}) << describe(r);
  EXPECT_EQ(local_text("a.txt"), "server after merge");
}

TEST_P(SyncFaults, ConflictCopiesOfOneSecondKeepEachOther) {
  // Copies already named for this second and the next ones.
  std::time_t now = std::time(nullptr);
  std::vector<std::string> taken;
  for (int d = 0; d < 10; ++d) {
    std::time_t t = now + d;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    taken.push_back(std::string("a.conflict-") + buf + ".txt");
    write_local(taken.back(), "earlier copy", 1600000000);
  }
  put_remote("a.txt", "server");
  write_local("a.txt", "local", 1600000000);
  SyncResult r = sync();
  ASSERT_EQ(r.conflicts.size(), 1u) << describe(r);
  for (const auto& t : taken) EXPECT_EQ(local_text(t), "earlier copy") << t;
  auto copies = conflict_copies("a");
  ASSERT_EQ(copies.size(), taken.size() + 1);
  std::string fresh;
  for (const auto& c : copies)
    if (std::find(taken.begin(), taken.end(), c) == taken.end()) fresh = c;
  // With the plain name taken, the new copy gets "-2" before ".txt". For example, a copy stamped
  // 20240101-120000 becomes a.conflict-20240101-120000-2.txt rather than moving to a later second.
  EXPECT_TRUE(matches_stamp(fresh, "a.conflict-", "-2.txt")) << fresh;
  EXPECT_EQ(local_text(fresh), "server");
  // The conflict message names the copy actually written, so a user can find the server version.
  EXPECT_EQ(r.conflicts[0], "a.txt (удалённая версия сохранена как " + fresh + ")");
}

TEST_P(SyncFaults, ServerTextThatIsNotUtf8IsLeftAlone) {
  // \xFF and \xFE can never occur in valid UTF-8, so both downloads fail to decode.
  const std::string bad = "bad \xFF\xFE bytes";
  put_remote("new.txt", bad);
  put_remote("a.txt", "good");
  sync();
  next_second();
  put_remote("a.txt", bad + " now");
  SyncResult r = sync();
  // new.txt was never recorded by the first run, so it is tried again and fails again, next to the
  // changed a.txt.
  EXPECT_EQ(sorted(r.errors), (std::vector<std::string>{"read a.txt: stream did not contain valid UTF-8",
                                                         "read new.txt: stream did not contain valid UTF-8"}))
      << describe(r);
  EXPECT_TRUE(r.pulled.empty() && r.pushed.empty()) << describe(r);
  EXPECT_FALSE(local_exists("new.txt"));
  // A file whose text could not be read is neither written locally nor entered in the state, so no
  // later run can mistake it for a file that had been in step.
  EXPECT_FALSE(state().files.contains("new.txt"));
  EXPECT_EQ(local_text("a.txt"), "good");
  EXPECT_EQ(remote_text("a.txt"), bad + " now");
  EXPECT_EQ(remote_text("new.txt"), bad);
}

TEST_P(SyncFaults, UnreadableLocalFileIsNeverPulledOver) {
  // It counts as the empty text, so it meets an empty server file as equal.
  put_remote("a.txt", "");
  write_local("a.txt", "local \xFF bytes", 1600000000);
  SyncResult r = sync();
  EXPECT_TRUE(all_empty(r)) << describe(r);
  next_second();
  put_remote("a.txt", "server text");
  r = sync();
  // The undecodable file is still treated as having local content: the server change becomes a
  // conflict instead of a pull that would replace those bytes.
  EXPECT_EQ(r.conflicts.size(), 1u) << describe(r);
  EXPECT_TRUE(r.pulled.empty()) << describe(r);
  EXPECT_EQ(local_text("a.txt"), "local \xFF bytes");
}

TEST_P(SyncFaults, OverlappingRunsTakeTurns) {
  for (int i = 0; i < 6; ++i) put_remote("f" + std::to_string(i) + ".txt", "text " + std::to_string(i));
  SyncResult a, b;
  // Both threads start a run on the same folder at once, so the engine's lock decides which one
  // goes first.
  std::thread t1([&] { a = sync(); });
  std::thread t2([&] { b = sync(); });
  t1.join();
  t2.join();
  // One run must pull all six files and the other find nothing to do. This shows the runs did not
  // interleave and did not pull any file twice.
  EXPECT_EQ(a.pulled.size() + b.pulled.size(), 6u) << describe(a) << describe(b);
  EXPECT_TRUE(all_empty(a) || all_empty(b)) << describe(a) << describe(b);
  EXPECT_EQ(state().files.size(), 6u);
}

TEST_P(SyncFaults, StateOfAnotherServerFolderIsNotApplied) {
  put_remote("a.txt", "first server");
  sync();
  // The same mirror folder, now pointed at an empty server folder: the old
  // entry would count a.txt as deleted there and delete it here.
  SyncRequest other = request_;
  // url_ ends in "/", so this is a subfolder of the first folder. It is created empty with MKCOL
  // before the run.
  other.target.base_url = url_ + "other/";
  ASSERT_TRUE(mkcol_remote(*server_client_, "/" + collection_ + "/other/"));
  SyncResult r = sync_with(other);
  EXPECT_TRUE(r.deleted.empty()) << describe(r);
  // Met as a first contact, the local-only a.txt is uploaded to the new folder, and the stored
  // origin is replaced by the new URL.
  EXPECT_EQ(r.pushed, std::vector<std::string>{"a.txt"}) << describe(r);
  EXPECT_EQ(local_text("a.txt"), "first server");
  EXPECT_EQ(remote_text("other/a.txt"), "first server");
  EXPECT_EQ(state().origin->base_url, other.target.base_url);
}

TEST_P(SyncFaults, StateWithoutOriginIsMetAsFirstContact) {
  put_remote("kept.txt", "in step");
  put_remote("changed.txt", "v1");
  sync();
  // The same entries as a state file that names no origin.
  std::string text = slurp(state_path());
  // Relies on the saved JSON having "origin" as its last key at two-space indent. Everything from
  // that key onward is cut and the object is closed again.
  text.erase(text.find(",\n  \"origin\""), std::string::npos);
  spit(state_path(), text + "\n}");
  ASSERT_FALSE(state().origin);
  delete_remote_file("kept.txt");
  next_second();
  put_remote("changed.txt", "server v2");
  SyncResult r = sync();
  // By the old entries kept.txt would be deleted here and changed.txt
  // pulled over; met for the first time, both stay as they are.
  EXPECT_TRUE(r.deleted.empty() && r.pulled.empty() && r.errors.empty()) << describe(r);
  // With no origin, the stored entries are ignored. kept.txt counts as local-only and is uploaded
  // again instead of being deleted, and changed.txt differs, so the server text goes to a conflict
  // copy.
  EXPECT_EQ(r.pushed, std::vector<std::string>{"kept.txt"}) << describe(r);
  EXPECT_EQ(local_text("kept.txt"), "in step");
  EXPECT_EQ(local_text("changed.txt"), "v1");
  auto copies = conflict_copies("changed");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(local_text(copies[0]), "server v2");
  EXPECT_EQ(remote_text("changed.txt"), "server v2");
  EXPECT_TRUE(state().origin);
  // The run wrote an origin again, so a further run trusts the entries and finds both sides in
  // step.
  EXPECT_TRUE(all_empty(sync()));
}

TEST_P(SyncFaults, OriginIsStoredWithoutCredentialsAndComparedAsRequested) {
  put_remote("a.txt", "in step");
  sync();
  // The same folder written with a password in it, without the final "/",
  // with the host in capitals: one server folder, the state applies.
  std::string with_password = url_;
  // Inserts "user:url-secret@" right after "://", so the URL carries credentials the state file
  // must not keep.
  with_password.insert(with_password.find("://") + 3, user() + ":url-secret@");
  std::string host_upper = url_;
  for (std::size_t i = 7; i < 16; ++i) host_upper[i] = static_cast<char>(std::toupper(host_upper[i]));
  int edit = 0;
  // The three spellings are: with credentials, without the final "/", and with an upper-cased
  // host. Each must compare equal to the stored origin.
  for (const std::string& url : {with_password, url_.substr(0, url_.size() - 1), host_upper}) {
    SCOPED_TRACE(url);
    ++edit;
    // Each pass writes a new text with a later mtime (1600000001, 1600000002, 1600000003), so
    // every pass has a fresh local edit to upload.
    write_local("a.txt", "edit " + std::to_string(edit), 1600000000 + edit);
    SyncRequest rq = request_;
    rq.target.base_url = url;
    SyncResult r = sync_with(rq);
    // The state applies: the edit is uploaded, not met as a first contact.
    EXPECT_EQ(r.pushed, std::vector<std::string>{"a.txt"}) << describe(r);
    EXPECT_TRUE(conflict_copies("a").empty());
    EXPECT_EQ(remote_text("a.txt"), "edit " + std::to_string(edit));
    EXPECT_EQ(slurp(state_path()).find("url-secret"), std::string::npos);
    // The stored origin stays the canonical url_ whatever spelling was requested.
    EXPECT_EQ(state().origin->base_url, url_);
  }
}

// Sets up files in step, then changes some on each side: what a run that
// is stopped part-way must carry through on the next try.
struct Changes {
  // Both maps get the same text: once all changes are carried through, each file must read the
  // same on both sides.
  std::map<std::string, std::string> local, server;  // expected texts afterwards
};

// Creates n files on the server and pulls them all. Odd indexes are then edited on the server and
// even ones locally. Example: i=2 writes "local edit 2.." locally with mtime 1600000002, and i=3
// puts "server edit 3..." on the server. The trailing dots make every text a different length.
Changes prepare_changes(SyncFixture& f, int n) {
  Changes c;
  for (int i = 0; i < n; ++i) {
    std::string name = "n" + std::to_string(i) + ".txt";
    f.put_remote(name, "base " + std::to_string(i));
  }
  EXPECT_EQ(f.sync().pulled.size(), static_cast<std::size_t>(n));
  next_second();
  for (int i = 0; i < n; ++i) {
    std::string name = "n" + std::to_string(i) + ".txt";
    std::string text = (i % 2 ? "server edit " : "local edit ") + std::to_string(i) + std::string(i, '.');
    if (i % 2)
      f.put_remote(name, text);
    else
      f.write_local(name, text, 1600000000 + i);
    c.local[name] = c.server[name] = text;
  }
  return c;
}

// Only n0 is checked for conflict copies. The final run must report nothing, which shows the state
// now matches both sides.
void expect_carried_through(SyncFixture& f, const Changes& c) {
  for (const auto& [name, text] : c.local) EXPECT_EQ(f.local_text(name), text) << name;
  for (const auto& [name, text] : c.server) EXPECT_EQ(f.remote_text(name), text) << name;
  EXPECT_TRUE(f.conflict_copies("n0").empty());
  SyncResult again = f.sync();
  EXPECT_TRUE(all_empty(again)) << describe(again);
}

TEST_P(SyncFaults, RunThatCouldNotSaveItsStateLosesNothing) {
  Changes c = prepare_changes(*this, 6);
  std::string before = slurp(state_path());
  SyncResult r = sync();
  // Three local edits are pushed and three server edits pulled.
  EXPECT_EQ(r.pulled.size() + r.pushed.size(), 6u) << describe(r);
  // As if the run had been stopped just before its save, with a download
  // still in its temporary file.
  spit(state_path(), before);
  // A leftover temporary file has the prefix followed by twelve letters and digits.
  write_local(".orv-sync-AbC123def456", "unfinished");
  // The user's own files that only look like one are not ours to remove.
  const std::vector<std::string> look_alikes{".orv-sync-notes", ".orv-sync-AbC123def4567", ".orv-sync-AbC123def45!",
                                             ".orv-sync-", ".orv-sync-AbC123def45"};
  for (const auto& name : look_alikes) write_local(name, "user file");
  // A directory with a well-formed name must also survive, because only files are taken for
  // leftovers.
  fs::create_directories(local_path(".orv-sync-XyZ789uvw012") + "/inner");
  r = sync();
  // With the old state, the run must see that both sides already agree and report nothing, only
  // removing the stale temporary file.
  EXPECT_TRUE(all_empty(r)) << describe(r);
  EXPECT_FALSE(local_exists(".orv-sync-AbC123def456"));
  for (const auto& name : look_alikes) EXPECT_EQ(local_text(name), "user file") << name;
  EXPECT_TRUE(fs::is_directory(local_path(".orv-sync-XyZ789uvw012") + "/inner"));
  expect_carried_through(*this, c);
}

TEST_P(SyncFaults, KilledRunLosesNothing) {
  Changes c = prepare_changes(*this, 20);
  test::TempDir dir;
  std::string spec = write_child_spec(*this, dir.path());
  // The child's standard error is a pipe of one page, filled so that its
  // first "[sync]" line fits and the second blocks: the child is stopped
  // after its first or second finished step, never at its end.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
  int capacity = ::fcntl(pipe_fds[1], F_GETPIPE_SZ);
  ASSERT_EQ(capacity, 4096);
  // 4096 − 25 = 4071 filler bytes leave 25 bytes free. A first "[sync]" line fits there, and the
  // next write blocks the child.
  const int prefill = capacity - 25;
  std::string filler(static_cast<std::size_t>(prefill), '.');
  // The pipe is still empty and large enough, so this write cannot block the parent.
  ASSERT_EQ(::write(pipe_fds[1], filler.data(), filler.size()), prefill);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stderr becomes the pipe's write end, and its copy of the read end is closed so the
  // parent is the only reader.
  posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, pipe_fds[0]);
  std::string exe = self_exe(), env_var = "ORV_SYNC_CHILD=" + spec;
  std::vector<std::string> envs{env_var};
  // The spec variable comes first and the parent's environment is copied after it.
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {exe.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipe_fds[1]);

  // With the parent's write end closed right after the spawn, the child is the only writer.
  // FIONREAD is polled every 10 ms for up to 30 s until more than the 4071 filler bytes are
  // queued, which means the child has written its first line.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int queued = prefill;
  while (queued <= prefill && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::ioctl(pipe_fds[0], FIONREAD, &queued), 0);
  }
  // The 200 ms let the child finish the step after that line, or block on its next write, before
  // SIGKILL.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string seen(static_cast<std::size_t>(capacity), '\0');
  ssize_t got = ::read(pipe_fds[0], seen.data(), seen.size());
  // Bytes past the filler are what the child wrote. Example: got = 4090 keeps 19 bytes. If got is
  // not above 4071, the result is empty and the check below fails.
  seen.resize(got > prefill ? static_cast<std::size_t>(got) : static_cast<std::size_t>(prefill));
  seen.erase(0, static_cast<std::size_t>(prefill));
  ::close(pipe_fds[0]);
  EXPECT_TRUE(seen.starts_with("[sync] ")) << seen;
  // WIFSIGNALED separates a child stopped by SIGKILL from one that reached _Exit on its own.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child finished before it was stopped";

  // The next ordinary run must finish the interrupted work without conflicts, errors or deletions.
  SyncResult r = sync();
  EXPECT_TRUE(r.conflicts.empty() && r.errors.empty() && r.deleted.empty()) << describe(r);
  expect_carried_through(*this, c);
}

TEST_P(SyncFaults, LocalFolderThatCannotBeListedStopsTheRun) {
  put_remote("a.txt", "server");
  sync();
  write_local("a.txt", "edited", 1600000000);
  std::string before = slurp(state_path());
  ::chmod(app_->path().c_str(), 0777);
  ::chmod(local_.c_str(), 0333);  // no read right: the folder cannot be listed
  // Mode 0333 grants write and search but not read, so the folder cannot be listed. The run goes
  // through sync_as_nobody because root would bypass the permission bits, and the app dir was
  // opened to everyone so the child can use it.
  SyncResult r = sync_as_nobody(*this);
  ::chmod(local_.c_str(), 0755);
  // The listing error is the only error, and it stops the run before anything is pulled or saved.
  EXPECT_EQ(r.errors, std::vector<std::string>{"read local dir " + local_ + ": Permission denied (os error 13)"})
      << describe(r);
  EXPECT_TRUE(r.pulled.empty());
  EXPECT_EQ(local_text("a.txt"), "edited");
  EXPECT_EQ(slurp(state_path()), before);
}

TEST_P(SyncFaults, ConflictCopyAndDeletionFailuresAreReported) {
  put_remote("d.txt", "to be deleted");
  sync();
  delete_remote_file("d.txt");
  put_remote("a.txt", "server");
  write_local("a.txt", "local", 1600000000);
  ::chmod(app_->path().c_str(), 0777);
  ::chmod(local_.c_str(), 0555);  // owned by root: the child can neither add nor remove
  // Mode 0555 lets the child read the folder but neither create the conflict copy nor delete
  // d.txt.
  SyncResult r = sync_as_nobody(*this);
  ::chmod(local_.c_str(), 0755);
  ASSERT_EQ(r.errors.size(), 2u) << describe(r);
  auto errors = sorted(r.errors);
  EXPECT_EQ(errors[0], "delete local d.txt: Permission denied (os error 13)");
  EXPECT_TRUE(matches_stamp(errors[1], "write conflict a.conflict-", ".txt: Permission denied (os error 13)"))
      << errors[1];
  EXPECT_TRUE(r.conflicts.empty() && r.deleted.empty()) << describe(r);
  EXPECT_EQ(local_text("a.txt"), "local");
  EXPECT_EQ(local_text("d.txt"), "to be deleted");
  auto files = state().files;  // saved by the child
  // a.txt gets no entry, so its conflict is met again next time. d.txt keeps its entry, so its
  // deletion is tried again.
  EXPECT_FALSE(files.contains("a.txt"));
  EXPECT_TRUE(files.contains("d.txt"));
}

// kind_name turns each DavKind into the name of the test instance.
INSTANTIATE_TEST_SUITE_P(Servers, SyncFaults,
                         testing::Values(DavKind::rclone, DavKind::apache, DavKind::nginx, DavKind::lighttpd),
                         kind_name);

// --- A scripted server for listings and answers real servers do not give.

struct ScriptedFile {
  // Written into <D:href> as given, with no escaping.
  std::string href;
  // Both optional properties are left out of the response entirely when they are unset, which lets
  // tests send tagless or timeless files.
  std::optional<std::string> etag;
  std::optional<std::string> lastmod;
};

// Builds a Depth-1 style multistatus: first the folder "/" as a collection, then one entry per
// file with an empty resourcetype. listing({}) yields the folder alone.
std::string listing(const std::vector<ScriptedFile>& files) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">";
  x += "<D:response><D:href>/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>"
       "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
  for (const auto& f : files) {
    x += "<D:response><D:href>" + f.href + "</D:href><D:propstat><D:prop><D:resourcetype/>";
    if (f.etag) x += "<D:getetag>" + *f.etag + "</D:getetag>";
    if (f.lastmod) x += "<D:getlastmodified>" + *f.lastmod + "</D:getlastmodified>";
    x += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
  }
  return x + "</D:multistatus>\n";
}

// start() must be called before sync(). server_ is destroyed before app_, because members are
// destroyed in reverse order.
class ScriptedSync : public testing::Test {
 protected:
  void start(test::FaultServer::Handler h) {
    server_ = std::make_unique<test::FaultServer>(std::move(h));
    // The request targets the scripted server's root with fixed credentials. The mirror folder
    // lies inside the temporary app dir, and requests time out after 5 s.
    rq_.target = webdav_target(server_->origin() + "/", "u", "p");
    rq_.remote_dir = "/";
    rq_.local_dir = app_.path() + "/notes-sync";
    rq_.timeout = std::chrono::milliseconds(5000);
  }
  // A run that fails as a whole records a test failure and returns an empty result, so later
  // checks see empty vectors.
  SyncResult sync() {
    auto r = run_sync(rq_, app_.path());
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : SyncResult{};
  }
  std::string local(const std::string& name) const { return rq_.local_dir + "/" + name; }
  std::string state_path() const { return app_.path() + "/sync-state.json"; }

  test::TempDir app_;
  std::unique_ptr<test::FaultServer> server_;
  SyncRequest rq_;
};

TEST_F(ScriptedSync, BrokenListingIsAFailedListing) {
  // The one-file listing that the broken replies below are cut or replaced from.
  const std::string good = listing({{"/a.txt", "\"1\"", std::nullopt}});
  std::vector<test::FaultReply> broken;
  // Each broken reply in turn: an HTML login page with status 200, an empty body, half a listing,
  // a listing missing its closing tag, and a full listing whose body is cut off in transfer.
  auto html = test::text_reply(200, "<html><body>Login</body></html>");
  html.headers = {{"Content-Type", "text/html"}};
  broken.push_back(html);
  broken.push_back(test::multistatus_reply(""));
  broken.push_back(test::multistatus_reply(good.substr(0, good.size() / 2)));
  broken.push_back(test::multistatus_reply(good.substr(0, good.rfind("</D:multistatus>"))));
  auto cut = test::multistatus_reply(good);
  cut.fault = test::FaultReply::Fault::cut_body;
  broken.push_back(cut);

  // phase -1 serves the good listing. Then each index selects one broken reply for every PROPFIND.
  // It is atomic because the handler runs on the server's thread.
  std::atomic<int> phase{-1};
  start([&](const test::HttpRequest& req) {
    if (req.method == "GET") return test::text_reply(200, "server text");
    if (phase < 0) return test::multistatus_reply(good);
    return broken[static_cast<std::size_t>(phase.load())];
  });
  ASSERT_EQ(sync().pulled, std::vector<std::string>{"a.txt"});
  std::string before = slurp(state_path());
  for (std::size_t i = 0; i < broken.size(); ++i) {
    phase = static_cast<int>(i);
    SyncResult r = sync();
    ASSERT_EQ(r.errors.size(), 1u) << i << describe(r);
    // Every broken form must surface as a failed listing of "/", with nothing deleted or pulled
    // and the state file untouched.
    EXPECT_TRUE(r.errors[0].starts_with("PROPFIND /: ")) << r.errors[0];
    EXPECT_TRUE(r.deleted.empty() && r.pulled.empty()) << i;
    EXPECT_EQ(slurp(local("a.txt")), "server text") << i;
    EXPECT_EQ(slurp(state_path()), before) << i;
  }
}

TEST_F(ScriptedSync, PerFileRequestFailuresAreReportedAndRetried) {
  start([&](const test::HttpRequest& req) {
    // Only the Depth 1 folder listing succeeds. Every GET fails with 500, the PUT for b.txt fails
    // with 507, and other PUTs succeed. Depth-0 checks get 404, and any other method gets 405.
    if (req.method == "PROPFIND" && req.header("Depth") == "1")
      return test::multistatus_reply(listing({{"/a.txt", "\"1\"", std::nullopt}, {"/f.txt", "\"2\"", std::nullopt}}));
    if (req.method == "GET") return test::text_reply(500, "boom");
    // The engine percent-encodes the dot, so b.txt is requested as /b%2Etxt.
    if (req.method == "PUT" && req.target == "/b%2Etxt") return test::text_reply(507, "full");
    if (req.method == "PUT") return test::text_reply(201, "");
    if (req.method == "PROPFIND") return test::text_reply(404, "");
    return test::text_reply(405, "");
  });
  fs::create_directories(rq_.local_dir);
  spit(local("b.txt"), "b");
  spit(local("c.txt"), "c");
  // f.txt exists on both sides with no state, so reading the server copy comes first. When that
  // fails, the local text stays and no conflict is made.
  spit(local("f.txt"), "local f");  // first contact: its download fails too
  const std::vector<std::string> expected{"read a.txt: HTTP 500: boom", "read f.txt: HTTP 500: boom",
                                          "write b.txt: HTTP 507: full"};
  SyncResult r = sync();
  EXPECT_EQ(sorted(r.errors), expected) << describe(r);
  EXPECT_TRUE(r.conflicts.empty()) << describe(r);
  EXPECT_EQ(slurp(local("f.txt")), "local f");
  EXPECT_EQ(r.pushed, std::vector<std::string>{"c.txt"});
  auto m = parse_sync_manifest(slurp(state_path()));
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->files.contains("a.txt"));
  EXPECT_FALSE(m->files.contains("b.txt"));
  EXPECT_FALSE(m->files.contains("f.txt"));
  // The check after c.txt's upload answers 404, so no server tag or time is recorded, only the
  // local mtime.
  const StoredState& c = m->files.at("c.txt");
  EXPECT_FALSE(c.remote_etag);
  EXPECT_FALSE(c.remote_mtime_ms);
  EXPECT_EQ(c.local_mtime_ms, file_mtime_ms(local("c.txt")));
  // The failed ones are tried again.
  r = sync();
  // Files that failed were never recorded, so the same three errors come back on the next run.
  EXPECT_EQ(sorted(r.errors), expected);
}

TEST_F(ScriptedSync, UnconfirmedUploadIsNeverDeletedLocally) {
  // The server takes the uploads but its depth-0 answers after them say
  // nothing, and then a listing no longer shows the files.
  std::atomic<bool> listed{true}, put{false};
  start([&](const test::HttpRequest& req) {
    const std::vector<ScriptedFile> old{{"/old.txt", "\"1\"", std::nullopt}};
    if (req.method == "PROPFIND" && req.header("Depth") == "1")
      return test::multistatus_reply(listing(listed ? old : std::vector<ScriptedFile>{}));
    if (req.method == "PROPFIND" && req.target == "/old.txt" && !put)
      return test::multistatus_reply(listing(old));  // the check before the upload
    // new.txt is unknown on the server before and after its PUT. Other depth-0 checks return only
    // the folder entry, with no properties for the file.
    if (req.method == "PROPFIND") return req.target == "/new%2Etxt" ? test::text_reply(404, "")
                                                                    : test::multistatus_reply(listing({}));
    if (req.method == "GET") return test::text_reply(200, "old");
    if (req.method == "PUT" && req.target == "/old.txt") put = true;
    return test::text_reply(201, "");
  });
  fs::create_directories(rq_.local_dir);
  spit(local("new.txt"), "new text");
  ASSERT_EQ(sync().pulled, std::vector<std::string>{"old.txt"});
  spit(local("old.txt"), "edited");
  set_mtime(local("old.txt"), 1600000000);
  SyncResult r = sync();
  EXPECT_EQ(r.pushed, std::vector<std::string>{"old.txt"}) << describe(r);
  // Both files now vanish from the listing while their state entries remain.
  listed = false;
  r = sync();
  EXPECT_TRUE(r.deleted.empty()) << describe(r);
  // Neither upload was ever confirmed, so the missing files count as deleted on the server but
  // changed locally, and become conflicts instead of local deletions.
  EXPECT_EQ(sorted(r.conflicts), (std::vector<std::string>{"new.txt: удалён на сервере, но изменён локально",
                                                           "old.txt: удалён на сервере, но изменён локально"}));
  EXPECT_EQ(slurp(local("new.txt")), "new text");
  EXPECT_EQ(slurp(local("old.txt")), "edited");
}

TEST_F(ScriptedSync, FileEditedDuringTheRunIsNotDeleted) {
  // gone.txt leaves the server; while the run downloads another file, the
  // user edits gone.txt.
  std::atomic<int> runs{0};
  start([&](const test::HttpRequest& req) {
    if (req.method == "PROPFIND") {
      // The tag of other.txt follows runs, so the second run sees it changed and downloads it
      // again.
      std::vector<ScriptedFile> files{{"/other.txt", "\"" + std::to_string(runs.load()) + "\"", std::nullopt}};
      if (runs == 0) files.push_back({"/gone.txt", "\"g\"", std::nullopt});
      return test::multistatus_reply(listing(files));
    }
    // Every download in the second run rewrites gone.txt first, so the edit lands after the
    // listing but before the run reaches gone.txt's deletion.
    if (runs > 0) {
      spit(local("gone.txt"), "edited during the run");
      // The fixed past mtime differs from the one recorded when gone.txt was pulled, so the edit
      // is visible even though its time is older.
      set_mtime(local("gone.txt"), 1600000000);
    }
    return test::text_reply(200, "server text");
  });
  ASSERT_EQ(sync().pulled.size(), 2u);
  runs = 1;
  SyncResult r = sync();
  EXPECT_EQ(r.pulled, std::vector<std::string>{"other.txt"}) << describe(r);
  EXPECT_TRUE(r.deleted.empty()) << describe(r);
  EXPECT_EQ(r.conflicts, std::vector<std::string>{"gone.txt: удалён на сервере, но изменён локально"});
  EXPECT_EQ(slurp(local("gone.txt")), "edited during the run");
}

TEST_F(ScriptedSync, RedirectsToAnotherServerAreRefused) {
  // Another server that would take every upload and list an empty folder.
  test::FaultServer other([](const test::HttpRequest& req) {
    return req.method == "PROPFIND" ? test::multistatus_reply(listing({})) : test::text_reply(201, "");
  });
  std::atomic<bool> list_elsewhere{false};
  start([&](const test::HttpRequest& req) {
    // PUTs are sent on with 307 to the other origin, keeping the same path.
    if (req.method == "PUT") return test::redirect_reply(307, other.origin() + req.target);
    if (req.method == "PROPFIND" && list_elsewhere) return test::redirect_reply(301, other.origin() + "/");
    if (req.method == "PROPFIND" && req.header("Depth") == "1")
      return test::multistatus_reply(listing({{"/kept.txt", "\"1\"", std::nullopt}}));
    return test::text_reply(200, "kept");
  });
  fs::create_directories(rq_.local_dir);
  spit(local("mine.txt"), "my text");
  SyncResult r = sync();
  EXPECT_TRUE(r.pushed.empty()) << describe(r);
  EXPECT_EQ(r.errors, std::vector<std::string>{"write mine.txt: PUT failed: redirect to another server refused for url (" +
                                               server_->origin() + "/mine%2Etxt): it points to " + other.origin() +
                                               "/mine%2Etxt"});
  // From now on even the folder listing is redirected elsewhere.
  list_elsewhere = true;
  r = sync();
  ASSERT_EQ(r.errors.size(), 1u) << describe(r);
  EXPECT_TRUE(r.errors[0].starts_with("PROPFIND /: PROPFIND failed: redirect to another server refused")) << r.errors[0];
  EXPECT_TRUE(r.deleted.empty());
  EXPECT_EQ(slurp(local("kept.txt")), "kept");
  EXPECT_EQ(slurp(local("mine.txt")), "my text");
  // The other server never receives a single request, for the redirected upload or the redirected
  // listing.
  EXPECT_TRUE(other.requests().empty());
}

// Waits (bounded) until another process holds the lock on `path`.
void wait_until_locked(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    if (held) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the lock was never taken";
}

TEST_F(ScriptedSync, RunsOfTwoCopiesOfTheProgramTakeTurns) {
  start([&](const test::HttpRequest& req) {
    if (req.method == "PROPFIND") return test::multistatus_reply(listing({{"/a.txt", "\"1\"", std::nullopt}}));
    return test::text_reply(200, "text");
  });
  // Another running copy holds the lock while it works.
  const std::string lock = app_.path() + "/sync.lock";
  // The flock utility holds the lock on sync.lock while sleep runs. wait_until_locked then makes
  // sure the lock is taken before the runs below.
  auto holder = std::make_unique<test::ChildProcess>(std::vector<std::string>{"flock", "-o", lock, "sleep", "30"},
                                                     app_.path() + "/flock.log");
  wait_until_locked(lock);
  // A 300 ms wait is shorter than the other copy's hold, so the run gives up.
  rq_.lock_wait = std::chrono::milliseconds(300);
  auto refused = run_sync(rq_, app_.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "another copy of the program is synchronising the same folder; try again when it has finished");
  // No request reached the server, so the lock is taken before any network work.
  EXPECT_TRUE(server_->requests().empty());
  // A run that waits long enough goes ahead once the other copy is done.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    holder.reset();
  });
  rq_.lock_wait = std::chrono::seconds(20);
  auto r = run_sync(rq_, app_.path());
  release.join();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().pulled, std::vector<std::string>{"a.txt"});
}

TEST_F(ScriptedSync, TagsDecideOverTimesAndNeitherMeansChanged) {
  std::atomic<int> gets{0};
  // The three files have a tag plus a date, only a date, and no tag with an unreadable date. All
  // three are pulled on the first run.
  std::vector<ScriptedFile> files{{"/tagged.txt", "\"same\"", "Tue, 15 Nov 1994 08:12:31 GMT"},
                                  {"/timed.txt", std::nullopt, "Tue, 15 Nov 1994 08:12:31 GMT"},
                                  {"/bare.txt", std::nullopt, "not a date"}};
  // files is read on the server's thread and changed by the test, so both sides take m.
  std::mutex m;
  start([&](const test::HttpRequest& req) {
    std::lock_guard<std::mutex> lock(m);
    if (req.method == "PROPFIND") return test::multistatus_reply(listing(files));
    ++gets;
    return test::text_reply(200, "text of " + req.target);
  });
  SyncResult r = sync();
  EXPECT_EQ(sorted(r.pulled), (std::vector<std::string>{"bare.txt", "tagged.txt", "timed.txt"}));
  {
    std::lock_guard<std::mutex> lock(m);
    files[0].lastmod = "Wed, 16 Nov 1994 08:12:31 GMT";  // time moves, tag stays: unchanged
    // The weak form of the same tag still counts as equal. With a tag present, the changed date is
    // not used.
    files[0].etag = "W/\"same\"";
  }
  r = sync();
  // Only bare.txt has neither a tag nor a readable time, so it counts as changed on every run and
  // is pulled again.
  EXPECT_EQ(r.pulled, std::vector<std::string>{"bare.txt"}) << describe(r);
  // Changed locally too, the tagless, timeless file gets a conflict copy.
  spit(local("bare.txt"), "local edit");
  set_mtime(local("bare.txt"), 1600000000);
  r = sync();
  // Edited locally with an mtime that differs from the recorded one, the ever-changed bare.txt
  // meets a server change and becomes a conflict. The local text stays.
  EXPECT_EQ(r.conflicts.size(), 1u) << describe(r);
  EXPECT_EQ(slurp(local("bare.txt")), "local edit");
}

}  // namespace
}  // namespace orv::synctest
