// The store under trouble: a database locked by another process for longer
// than the busy time-out, a process killed in the middle of a save, and
// readers running while a save commits, reads while another process's long
// write is under way, many writers of one process at once,
// and readers of one process among its back-to-back writers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <list>
#include <thread>

#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"
#include "support/run.hpp"

namespace corvana::scanengine::store {
namespace {

using testing_support::sqlite;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

class StoreFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANA_DATA_DIR", dir.str().c_str(), 1);
    init_db();
  }
  std::string db() const { return (dir.path() / DB_FILE).string(); }

  // True while another connection holds a lock that keeps writers out.
  bool write_locked() const {
    sqlite3* h = nullptr;
    sqlite3_open_v2(db().c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
    const int rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    return rc == SQLITE_BUSY;
  }
  TempDir dir;
};

std::vector<DeviceRecord> devices(int n, const std::string& seen, int first = 0) {
  std::vector<DeviceRecord> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = first; i < first + n; ++i) {
    DeviceRecord d;
    d.ip = "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
    d.mac = "";
    d.hostname = "host" + std::to_string(i);
    d.vendor = "Vendor";
    d.ports_str = "22/SSH, 80/HTTP";
    d.details = "SSH-2.0-OpenSSH_9.2   Welcome page";
    d.type = "Linux / Unix";
    d.confidence = 30;
    d.evidence = {"SSH", "Hostname: host" + std::to_string(i)};
    d.key = d.ip;
    d.first_seen = seen;
    d.last_seen = seen;
    out.push_back(std::move(d));
  }
  return out;
}

TEST_F(StoreFaults, LockHeldLongerThanFiveSecondsGivesEmptyReadsAndFailedWrites) {
  save_inventory("net", devices(3, "2024-01-01 10:00:00"), {});
  add_event("net", "DEVICE_NEW", "INFO", "10.0.0.1", "", "before");
  ASSERT_TRUE(save_asset("AA", Json{{"name", "before"}}));

  // Another process takes the exclusive lock and keeps it until we let go.
  const std::string holder_line = "sqlite3 " + testing_support::sh_quote(db()) + " >/dev/null 2>&1";
  testing_support::check_command(holder_line);
  FILE* holder = ::popen(holder_line.c_str(), "w");
  ASSERT_TRUE(holder);
  // It waits out a lock of this process's that is still being let go,
  // instead of failing its BEGIN at once (the shell's default).
  std::fputs(".timeout 30000\nBEGIN EXCLUSIVE;\nUPDATE assets SET name = 'held';\n", holder);
  std::fflush(holder);
  for (const auto until = Clock::now() + std::chrono::minutes(1); !write_locked() && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(write_locked());

  // All operations at once, each on its own thread, as bridge calls would come.
  const auto start = Clock::now();
  std::atomic<int> empty_reads{0}, failed_writes{0};
  // A list: GCC 12 warns falsely about a vector's growth path for threads.
  std::list<std::thread> calls;
  calls.emplace_back([&] { empty_reads += load_inventory("net").empty(); });
  calls.emplace_back([&] { empty_reads += get_events("", 200).empty(); });
  calls.emplace_back([&] { empty_reads += !get_asset("AA").has_value(); });
  calls.emplace_back([&] { empty_reads += all_assets().empty(); });
  calls.emplace_back([&] { add_event("net", "DEVICE_NEW", "INFO", "10.0.0.2", "", "during"); });
  calls.emplace_back([&] {
    try {
      save_asset("AA", Json{{"name", "during"}});
    } catch (const std::exception&) {
      ++failed_writes;
    }
  });
  calls.emplace_back([&] {
    try {
      save_inventory("net", devices(5, "2024-02-02 10:00:00"), {});
    } catch (const std::exception&) {
      ++failed_writes;
    }
  });
  for (auto& t : calls) t.join();
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  std::fputs("ROLLBACK;\n.quit\n", holder);
  ::pclose(holder);

  EXPECT_EQ(empty_reads, 4);
  EXPECT_EQ(failed_writes, 2);
  EXPECT_GE(waited, 4.5);  // they waited for the lock before giving up
  // Nothing was half-written, and the dropped event stays dropped.
  EXPECT_EQ(load_inventory("net").size(), 3u);
  EXPECT_EQ(load_inventory("net").find("10.0.0.0")->last_seen, "2024-01-01 10:00:00");
  EXPECT_EQ(get_asset("AA")->name, "before");
  const auto events = get_events("", 200);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "before");
}

// A watcher in another process in the middle of a long write (its run's
// rows written, not yet committed): the window's reads go on and find what
// was committed before it, without waiting for the writer, which still holds
// its lock when they have answered; after the commit they find the new run.
TEST_F(StoreFaults, ReadsGoOnWhileAnotherProcessIsInALongWrite) {
  save_inventory("net", devices(3, "2024-01-01 10:00:00"), {});
  RunRecord run;
  run.net = "net";
  run.started = run.ended = "2024-01-01 10:00:00";
  save_scan("net", devices(3, "2024-01-01 10:00:00"), {}, {}, run,
            {{0, "net", "", 0, "new_device", "10.0.0.1", "10.0.0.1", "", "before"}});

  const std::string holder_line = "sqlite3 " + testing_support::sh_quote(db()) + " >/dev/null 2>&1";
  testing_support::check_command(holder_line);
  FILE* holder = ::popen(holder_line.c_str(), "w");
  ASSERT_TRUE(holder);
  std::string rows = "BEGIN IMMEDIATE;\nINSERT INTO runs (net, started, ended, outcome, checked, found, version) "
                     "VALUES ('net', '2024-01-02 10:00:00', '2024-01-02 10:00:00', 'finished', 254, 2000, '5.1');\n";
  for (int i = 0; i < 2000; ++i)
    rows += "INSERT INTO run_devices (run, key, ip, mac, host, vendor, type, conf, ports) VALUES "
            "(last_insert_rowid(), 'K" + std::to_string(i) + "', '10.1.0.1', '', 'host', 'Vendor', 'Linux / Unix', 30, '22/SSH');\n";
  rows += "UPDATE inventory SET host = 'during' WHERE net = 'net';\n";
  std::fputs(rows.c_str(), holder);
  std::fflush(holder);
  for (const auto until = Clock::now() + std::chrono::minutes(1); !write_locked() && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(write_locked());

  std::vector<std::thread> calls;
  std::atomic<int> right{0};
  calls.emplace_back([&] { right += list_runs("net", 10).size() == 1; });
  calls.emplace_back([&] { right += load_inventory("net").size() == 3; });
  calls.emplace_back([&] { right += text_of(load_inventory("net").find("10.0.0.0")->host) == "host0"; });
  calls.emplace_back([&] { right += get_alerts("net", 10).size() == 1; });
  calls.emplace_back([&] { right += outbox_state().length == 0; });
  for (auto& t : calls) t.join();
  EXPECT_EQ(right, 5);
  EXPECT_TRUE(write_locked());  // the writer was not waited for
  std::fputs("COMMIT;\n.quit\n", holder);
  ASSERT_EQ(::pclose(holder), 0);
  const auto runs = list_runs("net", 10);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(run_devices(runs[0].id).size(), 2000u);
  EXPECT_EQ(text_of(load_inventory("net").find("10.0.0.0")->host), "during");
}

TEST_F(StoreFaults, KillDuringALargeSaveLeavesTheInventoryAsBefore) {
  save_inventory("net", devices(100, "2024-01-01 10:00:00"), {});
  const std::string before = sqlite(db(), "SELECT * FROM inventory ORDER BY key");
  const std::string journal = db() + "-journal";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The rows are built first, so that the event marks the start of the save
    // however slow the machine is.
    auto rows = devices(200000, "2024-05-05 10:00:00");
    add_event("net", "DEVICE_NEW", "INFO", "10.0.0.1", "", "written before the save");
    try {
      save_inventory("net", rows, {"10.0.0.5"});
    } catch (...) {
    }
    ::_exit(0);
  }
  // The event is committed first; from then on the journal exists from the
  // first change of the save until its commit. The waits end on the child's
  // progress (or its end), with a deadline only as a last resort.
  int status = 0;
  bool ended = false;
  auto child_ended = [&] {
    if (!ended) ended = ::waitpid(child, &status, WNOHANG) == child;
    return ended;
  };
  const auto deadline = Clock::now() + std::chrono::minutes(3);
  while (get_events("net", 1).empty() && !child_ended() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bool seen = false;
  while (!seen && !child_ended() && Clock::now() < deadline) {
    seen = std::filesystem::exists(journal);
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(child, SIGKILL);
  if (!ended) ::waitpid(child, &status, 0);
  ASSERT_TRUE(seen) << (ended ? "the child ended before its journal was seen" : "no journal within 3 minutes");
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save finished before the kill";

  EXPECT_EQ(load_inventory("net").size(), 100u);
  EXPECT_EQ(sqlite(db(), "SELECT * FROM inventory ORDER BY key"), before);
  const auto events = get_events("net", 200);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "written before the save");
  EXPECT_EQ(sqlite(db(), "PRAGMA integrity_check"), "ok\n");
}

TEST_F(StoreFaults, ReaderDuringASaveSeesBeforeOrAfterNeverHalf) {
  save_inventory("net", devices(5000, "2024-01-01 10:00:00"), {});
  std::atomic<bool> saving{true};
  std::atomic<int> reads{0}, before{0}, after{0}, torn{0};
  // A whole state has one time stamp on every row: the first save's 5000 rows,
  // or a later save's 8000.
  auto reader = [&] {
    while (saving) {
      const Inventory inv = load_inventory("net");
      ++reads;
      std::set<std::string> stamps;
      for (const auto& [key, row] : inv) stamps.insert(text_of(row.last_seen));
      if (stamps.size() == 1 && *stamps.begin() == "2024-01-01 10:00:00" && inv.size() == 5000) {
        ++before;
      } else if (stamps.size() == 1 && *stamps.begin() != "2024-01-01 10:00:00" && inv.size() == 8000) {
        ++after;
      } else {
        ++torn;
      }
    }
  };
  std::thread r1(reader), r2(reader);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int round = 0; round < 3; ++round) {
    // Each round rewrites the same 8000 rows with one time stamp.
    save_inventory("net", devices(8000, "2024-02-0" + std::to_string(round + 1) + " 10:00:00"), {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  saving = false;
  r1.join();
  r2.join();
  EXPECT_EQ(torn, 0) << reads << " reads";
  EXPECT_GT(before + after, 0);
  EXPECT_GT(after, 0);
}

// The program's own writers queue for one another: however many save at once,
// and however long the queue, none gives up with "database is locked" (the
// busy time-out is for other processes). Each thread's last save is the one
// that stays.
//
// The queue is what matters, not the number of rounds: a sanitizer build's
// saves are several times slower, so fewer rounds make as long a queue there
// and keep the test from crowding out the tests beside it.
constexpr int kSaves = CORVANA_SANITIZED ? 4 : 12;

TEST_F(StoreFaults, ManyWritersOfOneProcessAllSucceed) {
  constexpr int kThreads = 24;
  constexpr int kRows = 2500;
  // Each round's rows, made once: the threads spend their time saving.
  std::vector<std::vector<DeviceRecord>> rounds;
  for (int i = 0; i < kSaves; ++i) {
    rounds.push_back(devices(kRows, "2024-03-" + std::to_string(10 + i) + " 10:00:00"));
    for (DeviceRecord& d : rounds.back()) d.evidence.clear();
  }
  std::atomic<int> failures{0};
  std::string first_failure;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        try {
          save_inventory("net" + std::to_string(t), rounds[static_cast<size_t>(i)], {});
          save_asset("02:00:00:00:00:" + std::to_string(10 + t), {{"name", "round " + std::to_string(i)}});
          add_event("net" + std::to_string(t), "DEVICE_NEW", "INFO", "10.0.0.1", "", "round " + std::to_string(i));
        } catch (const std::exception& e) {
          if (failures++ == 0) {
            std::lock_guard<std::mutex> lock(mu);
            first_failure = e.what();
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(failures, 0) << first_failure;
  for (int t = 0; t < kThreads; ++t) {
    const Inventory inv = load_inventory("net" + std::to_string(t));
    ASSERT_EQ(inv.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(text_of(inv.find("10.0.0.7")->last_seen), "2024-03-" + std::to_string(10 + kSaves - 1) + " 10:00:00");
    EXPECT_EQ(text_of(get_asset("02:00:00:00:00:" + std::to_string(10 + t))->name),
              "round " + std::to_string(kSaves - 1));
    EXPECT_EQ(get_events("net" + std::to_string(t), 100).size(), static_cast<size_t>(kSaves));
  }
}

// The program's own readers never starve behind its writers: with saves
// committing back to back, a read polling within the busy time-out can find
// the lock held at every poll for five seconds and then reads as "no asset"
// or an empty inventory. Every read here must find what is stored.
TEST_F(StoreFaults, ReadsAmongBackToBackWritesOfOneProcessFindWhatIsStored) {
  constexpr int kWriters = 4;
  constexpr int kReads = CORVANA_SANITIZED ? 40 : 150;
  ASSERT_TRUE(save_asset("02:00:00:00:00:01", {{"site", "HQ"}}));
  save_inventory("net", devices(50, "2024-03-10 10:00:00"), {});
  std::atomic<bool> done{false};
  std::atomic<int> writes{0}, write_failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; !done; ++i) try {
        save_asset("02:00:00:00:01:" + std::to_string(10 + t), {{"name", "round " + std::to_string(i)}});
        add_event("net", "DEVICE_NEW", "INFO", "10.0.0.1", "", "round " + std::to_string(i));
        ++writes;
      } catch (const std::exception&) {
        ++write_failures;
      }
    });
  }
  std::atomic<int> missed{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < kReads; ++i) {
        const auto asset = get_asset("02:00:00:00:00:01");
        if (!asset || text_of(asset->site) != "HQ") ++missed;
        if (load_inventory("net").size() != 50) ++missed;
        if (get_events("net", 1).empty() && writes > 0) ++missed;
      }
    });
  }
  for (auto& th : readers) th.join();
  done = true;
  for (auto& th : writers) th.join();
  EXPECT_EQ(missed, 0) << writes << " writes beside " << 2 * kReads << " rounds of reads";
  EXPECT_EQ(write_failures, 0);
  EXPECT_GT(writes, 0);
}

}  // namespace
}  // namespace corvana::scanengine::store
