// Test helpers: a fresh data directory per test, and running a program (the
// corvana binary, the sqlite3 command) with its output and exit status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace corvana::testing_support {

inline std::string sh_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct RunResult {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string out, err;
};

// Runs argv (looked up on PATH) with extra environment variables; stdin is
// /dev/null unless `input` is given.
inline RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                     const std::string& input = "") {
  char tmpl[] = "/tmp/corvana-run-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd >= 0) ::close(fd);
  const std::string err_file = tmpl;
  const std::string in_file = err_file + ".in";
  std::string cmd = "env";
  for (const auto& [k, v] : env) cmd += " " + sh_quote(k + "=" + v);
  for (const auto& a : argv) cmd += " " + sh_quote(a);
  if (!input.empty()) {
    std::ofstream(in_file, std::ios::binary) << input;
    cmd += " <" + sh_quote(in_file);
  } else {
    cmd += " </dev/null";
  }
  cmd += " 2>" + sh_quote(err_file);
  RunResult r;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream in(err_file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  r.err = ss.str();
  std::filesystem::remove(err_file);
  std::filesystem::remove(in_file);
  return r;
}

// Runs one query with the sqlite3 command on the file; its standard output.
inline std::string sqlite(const std::string& db, const std::string& sql) {
  return run({"sqlite3", "-batch", db, sql}).out;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/corvana-test-XXXXXX";
    path_ = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace corvana::testing_support
