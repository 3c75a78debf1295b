// A small layer over libpq, PostgreSQL's own client library, for the central
// database: a connection that closes on every path, statements whose values
// are only ever bound parameters, and results that free themselves.
//
// The connection text is libpq's own (a postgresql:// URL or key=value
// words), so the credentials come from libpq's own means: the text itself, a
// service file, the password file, PGPASSWORD. Nothing here writes the text or
// a password anywhere; error messages are libpq's, which name the host and
// the user but never a password.
//
// Every failure throws CentralError. A Connection and its Results belong to
// one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace corvana::scanengine::central::pg {

struct CentralError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checks that a connection text parses (a URL or key=value words) without
// connecting. Throws CentralError with libpq's reason when it does not.
void check_connection_text(const std::string& text);

// One bound value: nothing for NULL; `binary` for a bytea value, whose bytes
// go as they are (a text value goes as text and must hold no NUL byte).
struct Param {
  std::optional<std::string> value;
  bool binary = false;
};
Param text_param(const std::optional<std::string>& v);
Param bytes_param(const std::optional<std::string>& v);
Param int_param(const std::optional<int64_t>& v);

class Result {
 public:
  explicit Result(pg_result* r) : r_(r) {}
  ~Result();
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&&) = delete;

  int rows() const;
  int columns() const;
  bool is_null(int row, int col) const;
  // A column as text (as the server gives it in text form); nothing for NULL.
  std::optional<std::string> text(int row, int col) const;
  // A bytea column's bytes; nothing for NULL.
  std::optional<std::string> bytes(int row, int col) const;
  std::optional<int64_t> integer(int row, int col) const;
  // The rows a command changed (INSERT, UPDATE, DELETE).
  int64_t affected() const;

 private:
  pg_result* r_;
};

class Connection {
 public:
  // Connects; throws CentralError "cannot reach the central database: ..."
  // with libpq's reason.
  explicit Connection(const std::string& text);
  ~Connection();  // rolls back an open transaction, then closes
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(const std::string& sql);
  Result query(const std::string& sql, const std::vector<Param>& params = {});

  void begin();
  void commit();
  bool in_transaction() const { return in_transaction_; }
  // Whether the connection is open, and idle outside a transaction (false
  // once the server has closed it).
  bool usable() const;

 private:
  pg_conn* conn_ = nullptr;
  bool in_transaction_ = false;
};

}  // namespace corvana::scanengine::central::pg
