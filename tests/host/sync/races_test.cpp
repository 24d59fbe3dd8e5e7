// Another client writing to the same server folder while a run works: a
// relay in front of each real server places that client's write at an
// exact moment of the run, and the run must never replace a server text it
// has not seen, nor take someone else's upload for its own.
#include <atomic>
#include <random>

#include "support/dav_relay.h"
#include "sync_fixture.h"
#include "webdav/text.h"

namespace orv::synctest {
namespace {

bool evaluates_preconditions(DavKind kind) { return kind == DavKind::apache || kind == DavKind::lighttpd; }

class SyncRaces : public testing::TestWithParam<DavKind>, public SyncFixture {
 protected:
  void SetUp() override {
    set_up(GetParam());
    relay_ = std::make_unique<test::DavRelay>(server_->origin());
    request_.target.base_url = relay_->origin() + server_->mount() + collection_ + "/";
  }

  // Whether a request of the run is for the file `name`.
  static bool for_file(const test::HttpRequest& req, const std::string& name) {
    return percent_decode(req.target).ends_with("/" + name);
  }

  // Files in step, with a tag-giving server's tags settled: Apache's tag is
  // weak for a second after a write, and a weak tag cannot be demanded.
  void in_step(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, text] : files) put_remote(name, text);
    ASSERT_EQ(sync().pulled.size(), files.size());
    if (kind() == DavKind::apache) {
      next_second();
      next_second();
    }
  }

  // After a run that met another client's text: that text is on the server
  // and in the conflict copy, ours stays in the local file.
  void expect_both_kept(const SyncResult& r, const std::string& name, const std::string& ours,
                        const std::string& theirs) {
    EXPECT_EQ(r.conflicts.size(), 1u) << describe(r);
    EXPECT_EQ(remote_text(name), theirs);
    EXPECT_EQ(local_text(name), ours);
    std::string stem = name.substr(0, name.size() - 4);
    auto copies = conflict_copies(stem);
    ASSERT_EQ(copies.size(), 1u) << describe(r);
    EXPECT_EQ(local_text(copies[0]), theirs);
  }

  std::unique_ptr<test::DavRelay> relay_;
};

struct Placement {
  const char* label;
  bool new_file;
  bool before_put;  // else before the run's first request for the file
};

TEST_P(SyncRaces, WriteBeforeTheUploadIsNeverReplaced) {
  const Placement rows[] = {{"known file, before its check", false, false},
                            {"new file, before its check", true, false},
                            {"known file, right before the PUT", false, true},
                            {"new file, right before the PUT", true, true}};
  int n = 0;
  for (const Placement& p : rows) {
    SCOPED_TRACE(p.label);
    // Between the check and the PUT only a server that evaluates the PUT's
    // precondition can refuse: the others leave that window open.
    if (p.before_put && !evaluates_preconditions(kind())) continue;
    const std::string name = "notes" + std::to_string(++n) + ".txt";
    const std::string theirs = "written on the phone meanwhile";
    // Another file keeps the listing non-empty, so a tag-giving server shows
    // its tags even when the file itself is new.
    if (p.new_file) {
      in_step({{"other" + std::to_string(n) + ".txt", "x"}});
      write_local(name, "made here", 1600000000);
    } else {
      in_step({{name, "v1"}});
      write_local(name, "edited here", 1600000000);
    }
    bool fired = false;
    relay_->before([&](const test::HttpRequest& req) {
      if (fired || !for_file(req, name) || (p.before_put && req.method != "PUT")) return;
      fired = true;
      put_remote(name, theirs);
    });
    SyncResult r = sync();
    relay_->before(nullptr);
    EXPECT_TRUE(fired);
    EXPECT_TRUE(r.pushed.empty() && r.errors.empty()) << describe(r);
    expect_both_kept(r, name, p.new_file ? "made here" : "edited here", theirs);
    r = sync();
    EXPECT_TRUE(all_empty(r)) << describe(r);
  }
}

TEST_P(SyncRaces, WriteBetweenTheUploadAndItsReadBackIsNotTakenForOurs) {
  for (bool new_file : {false, true}) {
    SCOPED_TRACE(new_file ? "new file" : "known file");
    const std::string name = new_file ? "fresh.txt" : "notes.txt";
    const std::string ours = new_file ? "made here" : "edited here";
    const std::string theirs = "the phone's text, written right after ours";
    if (new_file) {
      write_local(name, ours, 1600000000);
    } else {
      in_step({{name, "v1"}});
      write_local(name, ours, 1600000000);
    }
    bool fired = false;
    relay_->after([&](const test::HttpRequest& req, long status) {
      if (fired || req.method != "PUT" || !for_file(req, name) || status / 100 != 2) return;
      fired = true;
      put_remote(name, theirs);
    });
    SyncResult r = sync();
    relay_->after(nullptr);
    EXPECT_TRUE(fired);
    EXPECT_EQ(r.pushed, std::vector<std::string>{name}) << describe(r);
    // The next run sees the server changed since our upload, and our text
    // not known to be there: both are kept.
    r = sync();
    EXPECT_TRUE(r.pulled.empty() && r.pushed.empty()) << describe(r);
    expect_both_kept(r, name, ours, theirs);
  }
}

TEST_P(SyncRaces, AnUploadOfAMergedFileNotKnownToBeOursKeepsTheEarlierBase) {
  // A file the page merges by record: another client's write right after
  // our upload must reach the next merge as a change against the text both
  // last held, not against ours, or this side's edit would read as undone.
  SyncRequest rq = request_;
  rq.merge_names = {"todo.txt"};
  const std::string dir = app_->path() + "/" + kSyncMergeDirName + "/";
  put_remote("todo.txt", "v1");
  ASSERT_EQ(sync_with(rq).pulled.size(), 1u);
  if (kind() == DavKind::apache) {
    next_second();
    next_second();
  }
  write_local("todo.txt", "edited here", 1600000000);
  bool fired = false;
  relay_->after([&](const test::HttpRequest& req, long status) {
    if (fired || req.method != "PUT" || !for_file(req, "todo.txt") || status / 100 != 2) return;
    fired = true;
    put_remote("todo.txt", "the phone's text");
  });
  SyncResult r = sync_with(rq);
  relay_->after(nullptr);
  ASSERT_TRUE(fired);
  EXPECT_EQ(slurp(dir + "todo.txt.base"), "v1");
  r = sync_with(rq);
  EXPECT_EQ(r.merge, std::vector<std::string>{"todo.txt"}) << describe(r);
  EXPECT_EQ(slurp(dir + "todo.txt.server"), "the phone's text");
  EXPECT_EQ(slurp(dir + "todo.txt.base"), "v1");
  EXPECT_EQ(local_text("todo.txt"), "edited here");
}

TEST_P(SyncRaces, WriteOfAnotherSizeInTheSameSecondIsSeen) {
  // Servers without tags keep whole seconds: within the second of our
  // upload only the size tells another client's write apart.
  const std::string ours = "twenty-four bytes here..";
  const std::string theirs = "twenty-five bytes, phone.";
  ASSERT_EQ(ours.size(), 24u);
  ASSERT_EQ(theirs.size(), 25u);
  bool same_second = false;
  for (int attempt = 0; attempt < 3 && !same_second; ++attempt) {
    const std::string name = "notes" + std::to_string(attempt) + ".txt";
    in_step({{name, "v1"}});
    write_local(name, ours, 1600000000);
    bool put = false, fired = false;
    relay_->after([&](const test::HttpRequest& req, long) {
      if (!for_file(req, name) || fired) return;
      if (req.method == "PUT") put = true;
      // The run's read-back after its upload.
      if (put && req.method == "PROPFIND") {
        fired = true;
        put_remote(name, theirs);
      }
    });
    next_second();
    SyncResult r = sync();
    relay_->after(nullptr);
    ASSERT_TRUE(fired);
    ASSERT_EQ(r.pushed, std::vector<std::string>{name}) << describe(r);
    auto now = propfind_stat(*client_, "/" + name);
    ASSERT_TRUE(now && now.value());
    same_second = now.value()->mtime_ms == state().files.at(name).remote_mtime_ms;
    if (!same_second) continue;  // the second ran out under the write: try again

    write_local(name, "edited again here", 1600000100);
    r = sync();
    EXPECT_TRUE(r.pushed.empty()) << describe(r);
    EXPECT_EQ(r.conflicts.size(), 1u) << describe(r);
    EXPECT_EQ(remote_text(name), theirs);
    EXPECT_EQ(local_text(name), "edited again here");
  }
  EXPECT_TRUE(same_second) << "no attempt kept the other write within the second of the upload";
}

TEST_P(SyncRaces, LockHeldByAnotherClientIsNoDeletion) {
  in_step({{"kept.txt", "unchanged"}, {"edited.txt", "v1"}});
  write_local("edited.txt", "edited here", 1600000000);
  const std::string lockinfo =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
      "</D:lockscope><D:locktype><D:write/></D:locktype><D:owner><D:href>http://phone.example/~owner/</D:href>"
      "</D:owner></D:lockinfo>";
  std::vector<std::pair<std::string, std::string>> tokens;
  for (const char* name : {"kept.txt", "edited.txt"}) {
    auto a = test::raw_request("LOCK", url_ + name, user(), password(),
                               {"Content-Type: application/xml", "Timeout: Second-600"}, lockinfo);
    ASSERT_EQ(a.status, 200) << a.body;
    tokens.emplace_back(name, a.header("Lock-Token"));
  }
  SyncResult r = sync();
  EXPECT_TRUE(r.deleted.empty() && r.conflicts.empty() && r.pushed.empty()) << describe(r);
  ASSERT_EQ(r.errors.size(), 1u) << describe(r);
  EXPECT_TRUE(r.errors[0].starts_with("write edited.txt: HTTP 423: ")) << r.errors[0];
  EXPECT_EQ(local_text("kept.txt"), "unchanged");
  EXPECT_EQ(remote_text("edited.txt"), "v1");

  for (const auto& [name, token] : tokens)
    EXPECT_EQ(test::raw_request("UNLOCK", url_ + name, user(), password(), {"Lock-Token: " + token}).status / 100, 2);
  r = sync();
  EXPECT_EQ(r.pushed, std::vector<std::string>{"edited.txt"}) << describe(r);
  EXPECT_EQ(remote_text("edited.txt"), "edited here");
  EXPECT_EQ(local_text("kept.txt"), "unchanged");
}

// Seeded rounds of edits here and writes of another client placed at a
// random request of a run (or between runs). Oracle: every text the other
// client wrote survives on the server, in the local file or in a conflict
// copy, unless that client replaced it itself or it was replaced here after
// it had reached the local file. Texts differ in size, and the other client
// never writes between a run's check and its PUT on a server that cannot
// refuse the PUT: those windows stay open by design.
TEST_P(SyncRaces, RandomInterleavingsKeepEveryTextOfTheOtherClient) {
  const std::vector<std::string> names{"todo.txt", "notes.txt", "list.txt"};
  // The PUT can be refused only where the server evaluates If-Match and the
  // tag is strong (Apache's stays weak for a second after a write).
  const bool can_refuse = kind() == DavKind::lighttpd;
  int counter = 0;
  // Every text is longer than all before it (the names are of one length).
  auto text = [&](const std::string& who) {
    ++counter;
    return who + " " + std::to_string(counter) + std::string(static_cast<std::size_t>(counter), '.');
  };
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    const std::string prefix = "s" + std::to_string(seed) + "-";
    std::map<std::string, std::vector<std::string>> theirs;  // per file, the texts still owed
    for (const auto& n : names) {
      put_remote(prefix + n, text("serve"));
      theirs[prefix + n] = {};
    }
    ASSERT_EQ(sync().errors.size(), 0u);
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      for (const auto& n : names) {
        if (!chance(40)) continue;
        const std::string name = prefix + n;
        // An edit here replaces what the local file held, knowingly.
        std::string before = local_text(name);
        std::erase(theirs[name], before);
        write_local(name, text("here."), 1600000000 + counter);
      }
      std::string target = prefix + names[rng() % names.size()];
      const bool writes = chance(70);
      const int at = static_cast<int>(rng() % 10);
      const bool after_answer = chance(50);
      std::atomic<int> seen{0};
      std::atomic<bool> fired{!writes};
      auto other_write = [&] {
        std::string t = text("phone");
        put_remote(target, t);
        theirs[target] = {t};  // the phone replaced its own earlier texts
        fired = true;
      };
      // A moment between a run's check of the target and its PUT is put off
      // to the PUT's answer where the server cannot refuse the PUT.
      std::atomic<bool> pending{false};
      auto is_put = [&](const test::HttpRequest& req) { return req.method == "PUT" && for_file(req, target); };
      auto may_be_check = [&](const test::HttpRequest& req) {
        return req.method == "PROPFIND" && req.header("Depth") == "0" && for_file(req, target);
      };
      relay_->before([&](const test::HttpRequest& req) {
        int index = seen++;
        if (fired) return;
        if (pending || (!after_answer && index == at)) {
          pending = !can_refuse && is_put(req);
          if (!pending) other_write();
        }
      });
      relay_->after([&](const test::HttpRequest& req, long) {
        if (fired) return;
        if (pending) {
          if (is_put(req)) other_write();
          return;
        }
        if (after_answer && seen - 1 == at) {
          pending = !can_refuse && may_be_check(req);
          if (!pending) other_write();
        }
      });
      SyncResult r = sync();
      relay_->before(nullptr);
      relay_->after(nullptr);
      EXPECT_TRUE(r.errors.empty()) << describe(r);
      if (!fired) other_write();  // the run was shorter: between runs
    }
    // Settle, then look for every text still owed.
    sync();
    sync();
    for (const auto& [name, owed] : theirs) {
      std::vector<std::string> found{remote_text(name), local_text(name)};
      for (const auto& copy : conflict_copies(name.substr(0, name.size() - 4))) found.push_back(local_text(copy));
      for (const auto& t : owed)
        EXPECT_NE(std::find(found.begin(), found.end(), t), found.end()) << name << ": lost \"" << t << "\"";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncRaces,
                         testing::Values(DavKind::rclone, DavKind::apache, DavKind::nginx, DavKind::lighttpd),
                         kind_name);

}  // namespace
}  // namespace orv::synctest
