// The outside programs the tests start (daemons, clients, the browser, the
// packaging tools), found through one table, tests/outside_programs.txt, that
// names the Debian package of each. A test that needs a program which is not
// installed then fails with the package to install, and a program missing
// from the table fails at once, so that the table (and the install script,
// which a unit test holds against the table) cannot fall behind the tests.
#pragma once

#include <string>
#include <vector>

namespace corvana::testing_support {

struct OutsideProgram {
  std::string name;     // as started: "nginx"
  std::string package;  // the Debian package that ships it: "nginx"
};

// The table, in its file's order. Throws std::runtime_error when the file
// cannot be read or a line is not "PROGRAM PACKAGE".
const std::vector<OutsideProgram>& outside_programs();

// The Debian package of a program of the table; throws when it is not there.
const std::string& package_of(const std::string& name);

// The full path of a program of the table: the system's folders first
// (/usr/sbin, /usr/bin, /sbin, /bin), where Debian's packages put them, then
// PATH. A path in the system's folders (/usr, /bin, /sbin) is looked up by
// its last part and returned as it is; any other path is one of the
// project's own programs and is returned unchecked. Throws std::runtime_error naming the package when the program is not
// installed, or when the name is not in the table.
std::string program(const std::string& name);

// The words of a shell command line that name a program to start: the first
// word of each command (after ; && || | and an opening parenthesis), past
// variable assignments, redirections and the wrappers that start a further
// program (exec, env, nice, setsid, timeout N, prlimit/unshare options,
// runuser -u USER --, ip netns exec NAME), and the commands of the text after
// sh -c or bash -c. Shell built-ins and keywords are left out (and so are
// the words of a for loop's list).
std::vector<std::string> programs_of_command(const std::string& command_line);

// Looks up every program of a shell command line (or of an argument vector)
// through program(); throws as program() does.
void check_command(const std::string& command_line);
void check_argv(const std::vector<std::string>& argv);

// std::system of a command line whose programs check_command found; the exit
// status, or -1 when the shell was killed by a signal.
int run_shell(const std::string& command_line);

}  // namespace corvana::testing_support
