/*
 * Wraps libpq so that every failure becomes a CentralError carrying libpq's own message with its
 * trailing line end trimmed. A Connection checks its text, connects, then fixes the session's time
 * zone, encoding and statement timeout. It sends every statement through query(), which binds each
 * value as a parameter and always asks for results in text form. A Result owns one PGresult and
 * reads its cells, unescaping bytea cells itself. The connection records the transactions it opens
 * with begin() and commit(), so that its destructor can roll back one that is still open.
 */
#include "scanengine/central/pg.hpp"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>

namespace corvana::scanengine::central::pg {
namespace {

// libpq's messages end with a line end.
std::string trimmed(const char* message) {
  // A null message and one made only of line ends or spaces both come out as "no reason given", so
  // an error text never ends with an empty reason.
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "no reason given" : s;
}

}  // namespace

void check_connection_text(const std::string& text) {
  char* err = nullptr;
  // PQconninfoParse only parses the text and never connects; on failure it allocates `err` itself,
  // which is why that text is released with PQfreemem.
  PQconninfoOption* opts = PQconninfoParse(text.c_str(), &err);
  if (!opts) {
    const std::string why = trimmed(err);
    PQfreemem(err);
    throw CentralError("the central database address does not parse: " + why);
  }
  PQconninfoFree(opts);
}

Param text_param(const std::optional<std::string>& v) { return {v, false}; }
Param bytes_param(const std::optional<std::string>& v) { return {v, true}; }
Param int_param(const std::optional<int64_t>& v) {
  // An empty optional becomes a Param with no value, which query() binds as SQL NULL; any other
  // integer goes as decimal text.
  if (!v) return {};
  return {std::to_string(*v), false};
}

Result::~Result() {
  if (r_) PQclear(r_);
}
int Result::rows() const { return PQntuples(r_); }
int Result::columns() const { return PQnfields(r_); }
bool Result::is_null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }

std::optional<std::string> Result::text(int row, int col) const {
  if (is_null(row, col)) return std::nullopt;
  // The length comes from PQgetlength rather than from a search for a NUL, so the whole value is
  // copied.
  return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
}

std::optional<std::string> Result::bytes(int row, int col) const {
  if (is_null(row, col)) return std::nullopt;
  size_t n = 0;
  // Results are always asked for in text form, so a bytea cell arrives escaped and has to be
  // turned back into its bytes here; a null from PQunescapeBytea turns into an exception instead
  // of an empty value.
  unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_, row, col)), &n);
  if (!raw) throw CentralError("the central database gave a value that cannot be read");
  std::string out(reinterpret_cast<const char*>(raw), n);
  PQfreemem(raw);
  return out;
}

std::optional<int64_t> Result::integer(int row, int col) const {
  auto t = text(row, col);
  if (!t) return std::nullopt;
  // strtoll reads the leading decimal digits of the server's text form, for example "42" gives 42.
  return std::strtoll(t->c_str(), nullptr, 10);
}

int64_t Result::affected() const {
  const char* n = PQcmdTuples(r_);
  // PQcmdTuples gives an empty text for a command that reports no row count, and such a command
  // counts as 0.
  return (n && *n) ? std::strtoll(n, nullptr, 10) : 0;
}

Connection::Connection(const std::string& text) {
  check_connection_text(text);
  conn_ = PQconnectdb(text.c_str());
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    // PQconnectdb returns null only when libpq could not allocate the connection, so that case has
    // no server message to report.
    const std::string why = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    throw CentralError("cannot reach the central database: " + why);
  }
  // The session's own settings, whatever the server's defaults: UTC time
  // stamps, UTF-8 texts, no statement left hanging for ever.
  exec("SET TIME ZONE 'UTC'");
  exec("SET client_encoding TO 'UTF8'");
  exec("SET statement_timeout TO '120s'");
}

Connection::~Connection() {
  if (!conn_) return;
  if (in_transaction_) {
    // The destructor must not throw, so it calls PQexec directly instead of exec() and ignores how
    // the rollback went.
    PGresult* r = PQexec(conn_, "ROLLBACK");
    if (r) PQclear(r);
  }
  PQfinish(conn_);
}

bool Connection::usable() const {
  // The flag only covers begin() and commit(); PQtransactionStatus also catches a transaction that
  // exec("BEGIN") opened directly, or one that the server aborted.
  return conn_ && !in_transaction_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

void Connection::exec(const std::string& sql) { query(sql); }

Result Connection::query(const std::string& sql, const std::vector<Param>& params) {
  std::vector<const char*> values(params.size());
  std::vector<int> lengths(params.size()), formats(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    // A NULL value goes as a null pointer with length 0. libpq reads the lengths only for binary
    // (format 1) values, which is how a bytea value can hold NUL bytes.
    values[i] = params[i].value ? params[i].value->data() : nullptr;
    lengths[i] = params[i].value ? static_cast<int>(params[i].value->size()) : 0;
    formats[i] = params[i].binary ? 1 : 0;
  }
  PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                             lengths.data(), formats.data(), 0);
  const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  // COMMAND_OK covers commands and TUPLES_OK covers queries; every other status, an empty query
  // among them, throws after the result is freed.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const std::string why = trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    if (r) PQclear(r);
    throw CentralError("the central database refused a statement: " + why);
  }
  return Result(r);
}

void Connection::begin() {
  exec("BEGIN");
  // The flag is set only after BEGIN succeeds. commit() clears it only after COMMIT succeeds, so
  // when COMMIT fails the flag stays set and the destructor rolls back.
  in_transaction_ = true;
}

void Connection::commit() {
  exec("COMMIT");
  in_transaction_ = false;
}

}  // namespace corvana::scanengine::central::pg
