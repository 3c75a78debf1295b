// Child: a program started by a test, with its standard output and error
// captured, in a process group of its own (killed with the object).
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace corvana::testing {

class Child {
 public:
  // Starts argv (argv[0] looked up on PATH) with the environment of this
  // process changed by `env`: a value sets the variable, nothing removes it.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads until standard output has a line that matches; gives the match's
  // groups (0: the whole match), or nothing when the program ended or
  // `seconds` passed first.
  std::optional<std::vector<std::string>> wait_for_line(const std::regex& pattern, double seconds);

  // Waits for the program to end; its exit status (128 + signal for a
  // signal), or nothing when `seconds` passed first.
  std::optional<int> wait(double seconds);

  // Kills the whole process group.
  void kill();

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  pid_t pid() const { return pid_; }

 private:
  bool pump(double seconds);  // reads what is there; false once both pipes closed

  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  size_t scanned_ = 0;  // out_ lines before this offset were matched already
  std::optional<int> status_;
};

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a shell command and gives its standard output; throws when it fails.
std::string shell(const std::string& command);

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

}  // namespace corvana::testing
