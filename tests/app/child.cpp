/*
 * Starts a test's program with fork and execv in a process group of its own, with stdin from
 * /dev/null and stdout and stderr sent to two pipes. `pump` polls both pipes and appends what it
 * reads to `out_` and `err_`. `wait_for_line` matches complete stdout lines from `scanned_`
 * onward. `wait` reaps the process and drains the pipes. The destructor sends SIGTERM to the
 * group, then SIGKILL, waiting each time, and then closes the pipes. `TempDir`, `shell` and
 * `read_file` are small helpers beside it.
 */
#include "app/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/programs.hpp"

namespace corvana::testing {
namespace {

// Seconds on the steady clock, so the deadlines below do not move when the wall clock is changed.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env) {
  testing_support::check_argv(argv);
  // The path is resolved before fork. An empty argv gives an empty path, so execv fails and the
  // child exits with 127.
  const std::string file = argv.empty() ? std::string() : testing_support::program(argv[0]);
  int out[2], err[2];
  // Both pipes exist before fork, so the child can take the write ends and the parent the read
  // ends.
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    // If /dev/null cannot be opened, the child keeps the inherited stdin.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    // The environment is changed only in the child after fork, so the test process keeps its own;
    // nullopt unsets the variable.
    for (const auto& [k, v] : env) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
    // execv wants a null-terminated array of char*; the strings stay owned by `argv` for the call.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(file.c_str(), args.data());
    // Reached only when execv failed. The message goes to the err pipe, and _exit skips the
    // parent's copied stdio buffers and atexit handlers.
    std::perror("execv");
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
  ::close(out[1]);
  ::close(err[1]);
  // The parent closed its write ends first, so a read returns 0 once every process holding the
  // pipes has gone.
  out_fd_ = out[0];
  err_fd_ = err[0];
}

Child::~Child() {
  // A polite end first, so that servers (Xvfb) clean up after themselves.
  if (pid_ > 0 && !status_) {
    ::kill(-pid_, SIGTERM);
    // Up to 5 s for SIGTERM to work. If it does, `status_` is set and the `kill()` below does
    // nothing.
    wait(5);
  }
  kill();
  wait(5);
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

// Returns false only when both pipes are already closed; a poll timeout or error still returns
// true. Each ready pipe is read once, up to 4096 bytes, and a read of 0 or an error closes it and
// marks it -1.
bool Child::pump(double seconds) {
  std::array<pollfd, 2> fds{};
  int n = 0;
  for (int fd : {out_fd_, err_fd_})
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  if (n == 0) return false;
  // The timeout is truncated to whole milliseconds: 0.2 s gives 200 ms.
  if (::poll(fds.data(), n, static_cast<int>(seconds * 1000)) <= 0) return true;
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
    const bool is_out = fds[i].fd == out_fd_;
    if (got > 0) {
      (is_out ? out_ : err_).append(buf, static_cast<size_t>(got));
    } else {
      ::close(fds[i].fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    }
  }
  return true;
}

// Each complete line is tested once, since `scanned_` moves past it. A trailing part without '\n'
// waits for more. For example, with out_ "a\nb" only "a" is tested, and scanned_ becomes 2.
std::optional<std::vector<std::string>> Child::wait_for_line(const std::regex& pattern, double seconds) {
  const double end = now() + seconds;
  for (;;) {
    size_t nl;
    while ((nl = out_.find('\n', scanned_)) != std::string::npos) {
      const std::string line = out_.substr(scanned_, nl - scanned_);
      scanned_ = nl + 1;
      std::smatch m;
      if (std::regex_search(line, m, pattern)) return std::vector<std::string>(m.begin(), m.end());
    }
    const double left = end - now();
    // Pumping at most 0.2 s at a time keeps the deadline checked often.
    if (left <= 0 || !pump(std::min(left, 0.2))) {
      // Gives nothing once stdout is closed and no complete unread line is left; a last line
      // without '\n' is never matched.
      if (out_fd_ < 0 && out_.find('\n', scanned_) == std::string::npos) return std::nullopt;
      if (left <= 0) return std::nullopt;
    }
  }
}

// A status already taken is returned again. Pumping 20 ms between WNOHANG polls keeps a child that
// writes a lot from blocking on a full pipe.
std::optional<int> Child::wait(double seconds) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const double end = now() + seconds;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Exit code 3 stays 3; death by signal 9 gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      // Drains output after reaping until both pipes close, or at most about one second past the
      // deadline, since other processes in the group may hold the pipes open.
      while (pump(0.05)) {
        if (out_fd_ < 0 && err_fd_ < 0) break;
        if (now() > end + 1) break;
      }
      return status_;
    }
    if (r < 0) return std::nullopt;
    if (now() >= end) return std::nullopt;
    pump(0.02);
  }
}

void Child::kill() {
  // The negative pid signals the whole group. No signal is sent once the process has been reaped,
  // because its pid may then belong to another process.
  if (pid_ > 0 && !status_) ::kill(-pid_, SIGKILL);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvana-test-XXXXXX").string();
  // mkdtemp replaces the X's in place in `tmpl`'s buffer.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string shell(const std::string& command) {
  testing_support::check_command(command);
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("popen: " + command);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives a raw wait status, so an exit code of 1 shows as 256 in the message.
  const int rc = ::pclose(p);
  if (rc != 0) throw std::runtime_error("command failed (" + std::to_string(rc) + "): " + command + "\n" + out);
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace corvana::testing
