// Starting programs: run and capture, start detached, read a child's output
// as it comes, find a program, replace the running one; and the descriptor
// that wakes a poll across threads.
//
// One of the platform layer's headers (platform.hpp includes it; its rules on threads
// and failures hold here).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace corvana::platform {

// ---- Processes ----------------------------------------------------------------

struct ProcessOutput {
  bool started = false;  // false: the program could not be run at all
  int exit_code = -1;    // exit status, or -1 when it ended by a signal
  std::string out;       // everything it wrote to standard output
};

// Runs argv[0] (looked up on PATH) with the arguments, no shell, standard input
// from /dev/null, standard output captured, standard error discarded; waits for
// it to end. On Windows the program starts without a console window, and each
// argument reaches it unchanged (command_line.hpp); a batch file (.bat, .cmd)
// is not started with arguments, because cmd.exe would read them again.
ProcessOutput run_capture(const std::vector<std::string>& argv);

// Starts argv[0] (a path, or a name looked up on PATH) in the folder cwd (the
// current folder when empty) as a new process, without a shell and without
// waiting for it; on Windows without a console window. On failure returns
// false and sets *error to the system's description. An argument or folder
// that holds a NUL byte is refused (the system would cut it short there).
[[nodiscard]] bool spawn_detached(const std::vector<std::string>& argv, const std::string& cwd, std::string* error);

// A program started with its standard output in a pipe that this process
// reads as the output comes (standard input and error /dev/null). The
// destructor ends the program (SIGTERM, then SIGKILL after 0.3 s) and reaps it.
// Where the system offers no such start (Windows), start gives nullptr.
class ChildOutput {
 public:
  // argv[0] is a path; nullptr when the program cannot be started.
  static std::unique_ptr<ChildOutput> start(const std::vector<std::string>& argv);
  ~ChildOutput();
  ChildOutput(const ChildOutput&) = delete;
  ChildOutput& operator=(const ChildOutput&) = delete;
  // A descriptor that is readable when output (or its end) waits.
  int fd() const { return fd_; }
  // Appends what waits to *into without blocking; false once the output has
  // ended (the program closed it or exited).
  bool read_available(std::string* into);
  // Ends the program at once (SIGKILL) and reaps it, for a program that
  // holds nothing to clean up; the destructor then has nothing to wait for.
  void end_now();

 private:
  ChildOutput() = default;
  int fd_ = -1;
  long pid_ = -1;
  bool ended_ = false;
  bool reaped_ = false;
};

// A descriptor that one thread makes readable (raise) for another that waits
// on it with poll, until cleared. Where the system has no such descriptor
// (Windows), fd() is -1 and raise and clear do nothing.
class ReadySignal {
 public:
  ReadySignal();
  ~ReadySignal();
  ReadySignal(const ReadySignal&) = delete;
  ReadySignal& operator=(const ReadySignal&) = delete;
  int fd() const { return fd_; }
  void raise();
  void clear();

 private:
  int fd_ = -1;
};

// Full path of an executable found on PATH, or "". Only absolute entries of
// PATH count: an empty or relative entry (the current folder) is skipped.
// Both run_capture and spawn_detached give the program standard input, output
// and error only, never another descriptor of this process.
std::string find_on_path(const std::string& name);

// True when the file exists and the process may execute it.
bool is_executable_file(const std::string& path);

// True when this system starts the program at `path` itself, without Wine:
// on Windows any existing file (the system then says whether it can start
// it); on Linux an executable ELF image or "#!" script, not a Windows program.
bool runs_natively(const std::string& path);

// Where the folder that a Windows path names (such as "C:\Program Files\Dahua")
// lies on this system: the path itself on Windows; on Linux, where Windows
// programs run through Wine, the same folder inside the Wine prefix
// ($WINEPREFIX, else ~/.wine), e.g. ~/.wine/drive_c/Program Files/Dahua.
std::string windows_folder(const std::string& windows_path);

// Replaces the running program by the one at `path` (same process), with the
// arguments. Returns only on failure, with the system's description.
std::string exec_replace(const std::string& path, const std::vector<std::string>& argv);

}  // namespace corvana::platform
