/*
 * Maps each outside program the tests start to its Debian package, and checks shell command lines
 * before they run. outside_programs() loads the table file on first use and keeps it for the
 * process. package_of() searches that table, and program() turns a name into a runnable path or
 * throws with the package to install. programs_of_command() splits a line with shell_words() and
 * keeps the words in command position, recursing into the text after sh -c or bash -c.
 * check_command(), check_argv() and run_shell() send each of those words through program(), so a
 * missing program throws before any shell starts.
 */
#include "support/programs.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/paths.hpp"

namespace corvana::testing_support {
namespace {

// The check uses the process's real user and group IDs, as access(2) does.
bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// For example, "/usr/bin/nginx" gives "nginx", a name with no slash comes back as it is, and "a/"
// gives an empty string.
std::string base_name(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Splits a shell command line into words, keeping quoted parts together
// (quotes removed) and the operators ; && || | ( ) as words of their own.
std::vector<std::string> shell_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  auto flush = [&] {
    if (in_word) words.push_back(word);
    word.clear();
    in_word = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Single and double quotes are handled alike and nothing inside them is escaped. An
    // unterminated quote takes the rest of the text and ends the scan.
    if (c == '\'' || c == '"') {
      const size_t end = text.find(c, i + 1);
      // Setting in_word even when nothing is added makes '' a word of its own, an empty one,
      // rather than nothing.
      word += text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      in_word = true;
      if (end == std::string::npos) break;
      i = end;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      flush();
    } else if (c == '&' && in_word && (word.back() == '>' || word.back() == '<')) {
      word += c;  // 2>&1, >&2: a redirection, not an operator
    } else if (c == ';' || c == '|' || c == '&' || c == '(' || c == ')') {
      flush();
      std::string op(1, c);
      // Only | and & pair up: "&&" and "||" become one word each, while ";;" gives two ";" words.
      if ((c == '|' || c == '&') && i + 1 < text.size() && text[i + 1] == c) op += text[++i];
      words.push_back(op);
    } else {
      word += c;
      in_word = true;
    }
  }
  flush();
  return words;
}

bool is_operator(const std::string& w) { return w == ";" || w == "&&" || w == "||" || w == "|" || w == "(" || w == ")" || w == "&"; }
// An '=' counts only after a first character and before any '/' or '-'. "FOO=1" is an assignment;
// "--opt=x" and "a-b=c" are not.
bool is_assignment(const std::string& w) {
  const auto eq = w.find('=');
  return eq != std::string::npos && eq > 0 && w.find_first_of("/-") > eq;
}
// A digit prefix is recognised only as a single digit, as in "2>err".
bool is_redirection(const std::string& w) { return !w.empty() && (w[0] == '>' || w[0] == '<' || ((w[0] >= '0' && w[0] <= '9') && w.find_first_of("<>") == 1)); }

// A word in this set, in command position, is not looked up. This includes test, [, printf and
// kill, which also exist as separate programs.
const std::set<std::string>& builtins() {
  static const std::set<std::string> b = {"cd", "echo", "exit", "export", "printf", "read", "set", "test", "[",
                                          "true", "false", "wait", "kill", "trap", "ulimit", "umask", ":", "."};
  return b;
}

}  // namespace

const std::vector<OutsideProgram>& outside_programs() {
  // If building the table throws, the static is left uninitialised and the next call tries to read
  // the file again.
  static const std::vector<OutsideProgram> table = [] {
    const std::string file = test_dir() + "/outside_programs.txt";
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::vector<OutsideProgram> rows;
    for (std::string line; std::getline(in, line);) {
      // Only a '#' in the very first column marks a comment line.
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      OutsideProgram row;
      std::string extra;
      // A line needs exactly two whitespace-separated fields. One field, or a third, throws.
      if (!(fields >> row.name >> row.package) || (fields >> extra))
        throw std::runtime_error(file + ": not \"PROGRAM PACKAGE\": " + line);
      rows.push_back(row);
    }
    return rows;
  }();
  return table;
}

// This is a linear search, and the first row with the name wins. The reference points into the
// static table and stays valid.
const std::string& package_of(const std::string& name) {
  for (const auto& row : outside_programs())
    if (row.name == name) return row.package;
  throw std::runtime_error("the tests start " + name +
                           ", which tests/outside_programs.txt does not list: add it with its Debian package, "
                           "and the package to scripts/install-deps.sh");
}

std::string program(const std::string& name) {
  // A path outside the system's folders is one of the project's own programs
  // (the build's corvana, a test's helper script): run as it is.
  const bool system_path = name.rfind("/usr/", 0) == 0 || name.rfind("/bin/", 0) == 0 || name.rfind("/sbin/", 0) == 0;
  if (name.find('/') != std::string::npos && !system_path) return name;
  // The table is checked before the disk, so a program that is installed but not listed still
  // throws.
  const std::string& package = package_of(base_name(name));
  if (name.find('/') != std::string::npos) {
    if (executable(name)) return name;
  } else {
    // The system folders come before PATH entries, so a PATH folder cannot shadow a packaged
    // program.
    std::vector<std::string> dirs = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
    if (const char* path = std::getenv("PATH")) {
      std::istringstream parts(path);
      for (std::string dir; std::getline(parts, dir, ':');)
        if (!dir.empty()) dirs.push_back(dir);
    }
    for (const auto& dir : dirs)
      if (executable(dir + "/" + name)) return dir + "/" + name;
  }
  throw std::runtime_error(name + " is not installed: it comes from the Debian package " + package +
                           " (bash scripts/install-deps.sh installs it)");
}

// Example: "FOO=1 timeout 5 nginx -t && echo ok". The assignment is skipped and timeout is kept.
// Its duration 5 is consumed, then nginx is kept. The && puts the scan back in command position,
// and echo is dropped as a built-in. Result: {timeout, nginx}.
std::vector<std::string> programs_of_command(const std::string& command_line) {
  const std::vector<std::string> words = shell_words(command_line);
  std::vector<std::string> found;
  bool at_command = true;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (is_operator(w)) {
      at_command = true;
      continue;
    }
    if (!at_command) continue;
    if (is_assignment(w) || is_redirection(w)) continue;
    // These wrappers are skipped while at_command stays true, so the word after them is taken as
    // the command.
    if (w == "exec" || w == "nice" || w == "setsid") continue;
    // Shell keywords: those before a command keep the place of one; a for
    // loop's variable and words run to its do.
    if (w == "if" || w == "then" || w == "else" || w == "elif" || w == "while" || w == "until" || w == "do" ||
        w == "!" || w == "{")
      continue;
    // A closing keyword can be followed by redirections or arguments, not a command, until the
    // next operator.
    if (w == "fi" || w == "done" || w == "esac" || w == "}") {
      at_command = false;
      continue;
    }
    // In "for x in a b; do ls; done" this loop consumes x, in, a, b and ";". It stops before "do",
    // which then keeps command position for ls.
    if (w == "for") {
      while (i + 1 < words.size() && words[i + 1] != "do") ++i;
      continue;
    }
    // This is cleared before the built-in test, so a built-in's arguments are not taken for
    // commands either.
    at_command = false;
    if (builtins().count(w)) continue;
    // The word is recorded as written, path included. The wrapper tests below use its base name,
    // so "/usr/bin/env" is handled like "env".
    found.push_back(w);
    const std::string name = base_name(w);
    // Wrappers whose operand is the next program.
    auto skip_options = [&](bool takes_value) {
      while (i + 1 < words.size() && !words[i + 1].empty() && words[i + 1][0] == '-') {
        const std::string& opt = words[++i];
        if (opt == "--") break;
        // With takes_value, a two-character option such as -u consumes the next word as its value.
        // So "runuser -u USER -- cmd" skips -u, USER and --, and cmd is next.
        if (takes_value && opt.find('=') == std::string::npos && opt.size() == 2 && i + 1 < words.size()) ++i;
      }
      at_command = true;
    };
    if (name == "env") {
      while (i + 1 < words.size() && !words[i + 1].empty() && (is_assignment(words[i + 1]) || words[i + 1][0] == '-'))
        ++i;
      at_command = true;
    } else if (name == "timeout") {
      skip_options(false);
      // The first word after timeout's options is its duration, never a program.
      if (i + 1 < words.size()) ++i;  // the duration
    } else if (name == "prlimit" || name == "unshare") {
      // unshare --propagation private: an option with a separate value.
      while (i + 1 < words.size() && !words[i + 1].empty() && words[i + 1][0] == '-') {
        const std::string& opt = words[++i];
        if (opt == "--") break;
        if (opt == "--propagation" && i + 1 < words.size()) ++i;
      }
      at_command = true;
    } else if (name == "runuser") {
      skip_options(true);
    } else if (name == "ip" && i + 3 < words.size() && words[i + 1] == "netns" && words[i + 2] == "exec") {
      i += 3;  // ip netns exec NAME PROGRAM ...
      at_command = true;
    } else if ((name == "sh" || name == "bash") && i + 2 < words.size() && words[i + 1] == "-c") {
      for (const auto& inner : programs_of_command(words[i + 2])) found.push_back(inner);
      i += 2;
    }
  }
  return found;
}

void check_command(const std::string& command_line) {
  for (const auto& p : programs_of_command(command_line)) program(p);
}

// Quoting every element keeps shell operators in arguments as plain words. For example, a'b
// becomes 'a'\''b', which shell_words reads back as a'b.
void check_argv(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& a : argv) {
    // Each argument as one quoted shell word.
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += q + "' ";
  }
  check_command(line);
}

// The check runs first, so a missing program throws with its package instead of making the shell
// fail.
int run_shell(const std::string& command_line) {
  check_command(command_line);
  const int rc = std::system(command_line.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace corvana::testing_support
