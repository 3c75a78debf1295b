// A thin layer over SQLite for the store's operations, so that every one of
// them keeps the same discipline: a new connection per operation, closed on
// every path (the destructor); a 5-second busy time-out; values only as bound
// parameters; one transaction per writing operation, made durable by one
// commit (and rolled back by the destructor when the commit is never reached).
//
// The writing transactions of this process take their turns on one in-process
// lock before they ask SQLite for the write lock, so that the program's own
// threads queue for one another instead of polling within the busy time-out
// (a writer that polls can miss every free moment of a busy database and fail
// with "database is locked" although nothing held the lock for long). The
// busy time-out is then spent only on locks of other processes and on
// readers.
//
// A read that has to take SQLite's read lock (a statement's preparation, or
// its first step, on a thread that holds no read lock yet) passes the same
// turn on its way in: it waits while one of this process's writers has its
// transaction open, and no writer of this process can be committing while it
// takes the lock. Without this, a reader polls within the busy time-out
// against back-to-back commits and, on a busy machine, can find the lock held
// at every poll for five seconds: the read then fails and a device's asset
// reads as absent. Once a thread holds a read lock, its further reads go
// straight in, so that a writer that waits for that lock is never waited for
// in turn. A read that meets another process's lock there gives the turn
// up and waits for that lock outside it; a read that cannot have the turn
// within the busy time-out (a writer of ours is waiting for another process)
// goes in without it.
//
// Every failure throws StoreError with SQLite's description. A Connection and
// its Statements belong to one thread for their short life.
#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "scanengine/store/rows.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace corvana::scanengine::store::db {

struct StoreError : std::runtime_error {
  StoreError(const std::string& what, std::string why) : std::runtime_error(what + ": " + why), reason(std::move(why)) {}
  std::string reason;  // SQLite's description alone
};

// How long a connection waits for a lock that another connection holds.
inline constexpr int kBusyTimeoutMs = 5000;

enum class Open { kExisting, kCreate };

class Turn;  // this process's write turn (db.cpp)

class Connection {
 public:
  // Opens the database file; with kCreate a missing file is created.
  Connection(const std::string& path, Open mode);
  ~Connection();  // rolls back an open transaction, then closes
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a statement without parameters or results.
  void exec(const char* sql);
  // Opens the operation's writing transaction (after this process's earlier
  // writers have ended theirs; IMMEDIATE: the write lock is taken at once,
  // waiting out other processes' writers within the busy time-out) and
  // commits it. The process's turn ends with the commit, or with the
  // rollback of the destructor.
  void begin();
  void commit();

  sqlite3* handle() const { return db_; }
  // The row id of the last row this connection inserted.
  int64_t last_insert_id() const;
  // The rows the last statement of this connection changed.
  int64_t changes() const;
  [[noreturn]] void fail(const std::string& what) const;
  // Whether a call that may take the read lock passes this process's write
  // turn first (see above).
  bool read_passes_turn() const;

 private:
  sqlite3* db_ = nullptr;
  bool in_transaction_ = false;
  std::unique_lock<Turn> turn_;  // this process's write turn, while a transaction is open
};

class Statement {
 public:
  Statement(Connection& conn, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1.
  Statement& bind(int index, const std::string& value);
  Statement& bind(int index, int64_t value);

  // Steps once: true with a row ready, false when done. Throws on failure.
  bool step();
  // Runs a statement that gives no rows to its end.
  void run();
  // Makes the statement ready for new bindings.
  void reset();

  // The position of a result column, by name; throws when there is none.
  int column(const char* name) const;
  // The columns of the current row, by position (from column()).
  DbText text(int column) const;
  DbInt integer(int column) const;

 private:
  void set_reading(bool reading);

  Connection& conn_;
  sqlite3_stmt* stmt_ = nullptr;
  bool reading_ = false;  // stepped to a row and not yet done: holds a read lock
  std::unordered_map<std::string, int> columns_;
};

}  // namespace corvana::scanengine::store::db
