#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/platform.hpp"

extern char** environ;

namespace corvana::platform {
namespace {

std::vector<char*> make_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Marks every descriptor from `first` up close-on-exec. Safe between fork and
// exec: only system calls.
void mark_close_on_exec_from(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit lim{};
  const long top = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                       ? static_cast<long>(std::min<rlim_t>(lim.rlim_cur, 1 << 20))
                       : 65536;
  for (long fd = first; fd < top; ++fd) {
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string find_on_path(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : "";
  const std::string path = env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    start = end + 1;
    // An empty entry would mean the current folder, where anyone may have put
    // a program of that name: it is skipped, as is any relative entry.
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/" + name;
    if (is_executable_file(candidate)) return candidate;
  }
  return "";
}

bool is_executable_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool runs_natively(const std::string& path) {
  if (!is_executable_file(path)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return (n == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
         (n >= 2 && head[0] == '#' && head[1] == '!');
}

std::string windows_folder(const std::string& windows_path) {
  std::string prefix = env("WINEPREFIX").value_or("");
  if (prefix.empty()) prefix = home_dir() + "/.wine";
  std::string rest = windows_path;
  if (rest.size() >= 2 && rest[1] == ':') rest = rest.substr(2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  const char drive = windows_path.empty() ? 'c' : static_cast<char>(std::tolower(static_cast<unsigned char>(windows_path[0])));
  return prefix + "/drive_" + std::string(1, drive) + rest;
}

// Starts the program at `exe` with standard input and error on /dev/null and
// standard output into a pipe, whose reading end goes to *out_fd; no other
// descriptor of this process reaches it. The child's pid, or -1.
static pid_t spawn_with_output(const std::string& exe, const std::vector<std::string>& argv, int* out_fd) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  auto args = make_argv(argv);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return -1;
  }
  *out_fd = pipefd[0];
  return pid;
}

ProcessOutput run_capture(const std::vector<std::string>& argv) {
  ProcessOutput result;
  if (argv.empty()) return result;
  const std::string exe = find_on_path(argv[0]);
  if (exe.empty()) return result;
  int out_fd = -1;
  const pid_t pid = spawn_with_output(exe, argv, &out_fd);
  if (pid < 0) return result;
  result.started = true;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out_fd, buf, sizeof buf);
    if (n > 0) {
      result.out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(out_fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool spawn_detached(const std::vector<std::string>& argv, const std::string& cwd, std::string* error) {
  if (argv.empty()) {
    if (error) *error = "empty command";
    return false;
  }
  // The system ends every argument at a NUL byte: the program would be given
  // something else than asked for.
  bool nul = cwd.find('\0') != std::string::npos;
  for (const auto& a : argv) nul = nul || a.find('\0') != std::string::npos;
  if (nul) {
    if (error) *error = "an argument or the folder holds a NUL character";
    return false;
  }
  const std::string exe = argv[0].find('/') != std::string::npos ? argv[0] : find_on_path(argv[0]);
  if (exe.empty()) {
    if (error) *error = argv[0] + ": " + std::strerror(ENOENT);
    return false;
  }
  // A child that reports exec failures through a close-on-exec pipe, then a
  // grandchild that runs the program, so nothing is left to reap.
  int errpipe[2];
  if (::pipe2(errpipe, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  auto args = make_argv(argv);
  const pid_t child = ::fork();
  if (child < 0) {
    if (error) *error = std::strerror(errno);
    ::close(errpipe[0]);
    ::close(errpipe[1]);
    return false;
  }
  if (child == 0) {
    ::close(errpipe[0]);
    ::setsid();
    const pid_t grand = ::fork();
    if (grand != 0) ::_exit(grand < 0 ? 1 : 0);
    int err = 0;
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
      err = errno;
    } else {
      const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      // The program gets standard input, output and error only: every other
      // descriptor (sockets of a scan, the database, the window's) closes on
      // exec, the error pipe included.
      mark_close_on_exec_from(3);
      ::execve(exe.c_str(), args.data(), environ);
      err = errno;
    }
    (void)!::write(errpipe[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(errpipe[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(errpipe[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(errpipe[0]);
  if (n == static_cast<ssize_t>(sizeof err) && err != 0) {
    if (error) *error = std::strerror(err);
    return false;
  }
  return true;
}

std::string program_dir() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
}

const char* os_name() { return "linux"; }

std::string home_dir() {
  if (auto h = env("HOME"); h && !h->empty()) return *h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string computer_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

}  // namespace corvana::platform

namespace corvana::platform {

std::string exec_replace(const std::string& path, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execve(path.c_str(), args.data(), environ);
  return path + ": " + std::strerror(errno);
}

std::unique_ptr<ChildOutput> ChildOutput::start(const std::vector<std::string>& argv) {
  if (argv.empty() || !is_executable_file(argv[0])) return nullptr;
  int out_fd = -1;
  const pid_t pid = spawn_with_output(argv[0], argv, &out_fd);
  if (pid < 0) return nullptr;
  (void)::fcntl(out_fd, F_SETFL, ::fcntl(out_fd, F_GETFL) | O_NONBLOCK);
  std::unique_ptr<ChildOutput> c(new ChildOutput());
  c->fd_ = out_fd;
  c->pid_ = pid;
  return c;
}

bool ChildOutput::read_available(std::string* into) {
  while (!ended_) {
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      into->append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    ended_ = true;
  }
  return false;
}

void ChildOutput::end_now() {
  if (reaped_) return;
  const auto pid = static_cast<pid_t>(pid_);
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  reaped_ = true;
}

ChildOutput::~ChildOutput() {
  const auto pid = static_cast<pid_t>(pid_);
  int status = 0;
  if (!reaped_ && ::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 30 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  ::close(fd_);
}

ReadySignal::ReadySignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
ReadySignal::~ReadySignal() {
  if (fd_ >= 0) ::close(fd_);
}
void ReadySignal::raise() {
  const uint64_t one = 1;
  if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}
void ReadySignal::clear() {
  uint64_t n = 0;
  if (fd_ >= 0) (void)!::read(fd_, &n, sizeof n);
}

}  // namespace corvana::platform
