// Test helpers: a fresh data directory per test, the environment, one SQL
// query's output as the sqlite3 command prints it, and (on Linux) running a
// program (the corvana binary, the sqlite3 command) with its output and exit
// status.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <sqlite3.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include "support/programs.hpp"
#endif

namespace corvana::testing_support {

// Sets or removes a variable of this process's environment (UTF-8).
inline void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  const std::filesystem::path n(std::u8string(name.begin(), name.end())), v(std::u8string(value.begin(), value.end()));
  ::SetEnvironmentVariableW(n.c_str(), v.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}
inline void unset_env(const std::string& name) {
#ifdef _WIN32
  const std::filesystem::path n(std::u8string(name.begin(), name.end()));
  ::SetEnvironmentVariableW(n.c_str(), nullptr);
#else
  ::unsetenv(name.c_str());
#endif
}

#ifndef _WIN32

inline std::string sh_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct RunResult {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string out, err;
};

// Runs argv with extra environment variables; stdin is /dev/null unless
// `input` is given. An outside program is found through the table of
// support/programs.hpp (throws when it is missing); a path is run as it is.
inline RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                     const std::string& input = "") {
  char tmpl[] = "/tmp/corvana-run-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd >= 0) ::close(fd);
  const std::string err_file = tmpl;
  const std::string in_file = err_file + ".in";
  check_argv(argv);
  std::string cmd = "env";
  for (const auto& [k, v] : env) cmd += " " + sh_quote(k + "=" + v);
  for (size_t i = 0; i < argv.size(); ++i) cmd += " " + sh_quote(i == 0 ? program(argv[0]) : argv[i]);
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
#else
// The query run through the SQLite library on the file, its rows printed as
// the sqlite3 command prints them (columns joined by '|', NULL as nothing,
// a line a row); the statements of `sql` one after another.
inline std::string sqlite(const std::string& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  std::string out;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    auto row = [](void* text, int n, char** values, char**) {
      auto& o = *static_cast<std::string*>(text);
      for (int i = 0; i < n; ++i) o += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
      o += "\n";
      return 0;
    };
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_exec(handle, sql.c_str(), row, &out, nullptr);
  }
  sqlite3_close(handle);
  return out;
}
#endif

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
#ifdef _WIN32
    std::random_device random;
    std::error_code ec;
    for (int i = 0; i < 100 && path_.empty(); ++i) {
      const auto p = std::filesystem::temp_directory_path(ec) / ("corvana-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(p, ec)) path_ = p;
    }
#else
    char tmpl[] = "/tmp/corvana-test-XXXXXX";
    path_ = ::mkdtemp(tmpl) ? tmpl : "";
#endif
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // The folder as UTF-8 text.
  std::string str() const {
    const std::u8string text = path_.u8string();
    return std::string(text.begin(), text.end());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace corvana::testing_support
