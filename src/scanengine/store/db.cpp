#include "scanengine/store/db.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>

#include "platform/platform.hpp"
#include "util/path_text.hpp"

#include <sqlite3.h>

namespace corvana::scanengine::store::db {

// The write turn: a lock that a reader can wait for with a time limit. Built
// on a mutex and a condition variable rather than std::timed_mutex, whose
// timed wait the thread sanitizer cannot follow.
class Turn {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(m_);
    free_.wait(l, [this] { return !held_; });
    held_ = true;
  }
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& limit) {
    std::unique_lock<std::mutex> l(m_);
    if (!free_.wait_for(l, limit, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      const std::lock_guard<std::mutex> l(m_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable free_;
  bool held_ = false;
};

namespace {

Turn& write_turns() {
  static Turn turn;
  return turn;
}

// This thread's share of the locks: whether it holds the write turn, and how
// many of its statements are between their first row and their end.
thread_local bool t_holds_turn = false;
thread_local int t_reading = 0;

// Runs `call` (a preparation or a first step) having passed the write turn
// when `needed`. Within the turn no writer of this process holds a lock, so a
// busy answer there comes from another process: the turn is then given up at
// once and the call waits for that lock outside it, within the busy time-out,
// so that this process's other readers and writers are not held up behind it.
template <class Call, class Retry>
int through_turn(sqlite3* db, bool needed, Call call, Retry before_retry) {
  if (!needed) return call();
  // A writer of this process that itself waits for another process's lock
  // keeps the turn for up to the busy time-out: after that long the read goes
  // in without the turn, so that it never waits more than twice the busy
  // time-out in all.
  std::unique_lock<Turn> turn(write_turns(), std::chrono::milliseconds(kBusyTimeoutMs));
  if (!turn.owns_lock()) return call();
  sqlite3_busy_timeout(db, 0);
  const int rc = call();
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  turn.unlock();
  if ((rc & 0xff) != SQLITE_BUSY) return rc;
  before_retry();
  return call();
}

}  // namespace

Connection::Connection(const std::string& path, Open mode) {
  // A connection belongs to one thread for its short life: no mutex.
  // NOFOLLOW: a database name that is a symbolic link is refused, so a
  // planted link cannot send the writes elsewhere.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW |
                    (mode == Open::kCreate ? SQLITE_OPEN_CREATE : 0);
  std::error_code ec;
  const bool is_new = mode == Open::kCreate && !std::filesystem::exists(std::filesystem::symlink_status(path_from_utf8(path), ec));
  // A new database starts as an empty file private to its owner; SQLite gives
  // its journal and WAL files the database file's mode.
  std::string create_error;
  if (is_new && !platform::write_private_file(path, "", &create_error)) throw StoreError(path, create_error);
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw StoreError(path, why);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Room for a whole save in the page cache (up to 64 MiB, taken only as it
  // is used): a write that outgrows the cache spills into the file and holds
  // the exclusive lock from then to its commit, so that another process's
  // readers (the window beside a watcher) would wait for all of it instead of
  // for the commit alone.
  sqlite3_exec(db_, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
}

Connection::~Connection() {
  if (in_transaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (turn_.owns_lock()) t_holds_turn = false;
  // A statement still alive keeps the handle open until it is finalised.
  sqlite3_close_v2(db_);
  // turn_ is released after this body: the next writer starts after the rollback.
}

void Connection::fail(const std::string& what) const { throw StoreError(what, sqlite3_errmsg(db_)); }

void Connection::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

void Connection::begin() {
  // This process's writers first wait their turn here; then IMMEDIATE takes
  // the write lock at the start, waiting (busy time-out) for other processes'
  // writers. A deferred transaction would read first and then find
  // the lock held by a writer that waits for this reader to finish; SQLite
  // answers that with "database is locked" at once instead of waiting.
  turn_ = std::unique_lock<Turn>(write_turns());
  try {
    exec("BEGIN IMMEDIATE");
  } catch (...) {
    turn_ = {};
    throw;
  }
  in_transaction_ = true;
  t_holds_turn = true;
}

void Connection::commit() {
  exec("COMMIT");  // on failure the transaction stays open until the destructor's rollback
  in_transaction_ = false;
  t_holds_turn = false;
  turn_ = {};
}

int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

int64_t Connection::changes() const { return sqlite3_changes(db_); }

bool Connection::read_passes_turn() const { return !in_transaction_ && !t_holds_turn && t_reading == 0; }

Statement::Statement(Connection& conn, const std::string& sql) : conn_(conn) {
  // The first preparation on a connection reads the schema under a read lock.
  const int rc = through_turn(
      conn.handle(), conn.read_passes_turn(),
      [&] { return sqlite3_prepare_v2(conn.handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr); },
      [&] {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
      });
  if (rc != SQLITE_OK) conn.fail("prepare");
  const int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) columns_.emplace(sqlite3_column_name(stmt_, i), i);
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
  set_reading(false);
}

void Statement::set_reading(bool reading) {
  if (reading == reading_) return;
  reading_ = reading;
  t_reading += reading ? 1 : -1;
}

Statement& Statement::bind(int index, const std::string& value) {
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    conn_.fail("bind");
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) conn_.fail("bind");
  return *this;
}

bool Statement::step() {
  const int rc = through_turn(
      conn_.handle(), !reading_ && conn_.read_passes_turn(), [&] { return sqlite3_step(stmt_); },
      [&] { sqlite3_reset(stmt_); });
  set_reading(rc == SQLITE_ROW);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  conn_.fail("step");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  set_reading(false);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column(const char* name) const {
  const auto it = columns_.find(name);
  if (it == columns_.end()) throw StoreError("read", std::string("no such column: ") + name);
  return it->second;
}

DbText Statement::text(int i) const {
  if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

DbInt Statement::integer(int i) const {
  if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, i));
}

}  // namespace corvana::scanengine::store::db
