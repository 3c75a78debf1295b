// The install script against what the tests need and the machine it runs on:
// the table of outside programs (a package the tests need but the install
// step leaves out fails here, on every machine, instead of only on a fresh
// one), and the deb-src entries made from the machine's own apt sources.
#include "support/programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/paths.hpp"
#include "support/run.hpp"

namespace corvana::testing_support {
namespace {

// Every package that scripts/install-deps.sh names in one of its lists
// (NAME_PKGS=(...) and want+=(...)), comments left out.
std::set<std::string> install_script_packages() {
  std::ifstream in(source_dir() + "/scripts/install-deps.sh");
  std::stringstream all;
  for (std::string line; std::getline(in, line);) all << line.substr(0, line.find('#')) << '\n';
  const std::string text = all.str();
  std::set<std::string> packages;
  const std::regex list(R"((?:[A-Z_]+_PKGS=|want\+=)\(([^)]*)\))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), list); it != std::sregex_iterator(); ++it) {
    std::istringstream words((*it)[1].str());
    for (std::string w; words >> w;)
      if (w.find('$') == std::string::npos) packages.insert(w);
  }
  return packages;
}

TEST(OutsidePrograms, EveryPackageIsInstalledByTheInstallScript) {
  const auto listed = install_script_packages();
  ASSERT_TRUE(listed.count("cmake") && listed.count("nginx")) << "the install script's lists were not read";
  for (const auto& row : outside_programs())
    EXPECT_TRUE(listed.count(row.package))
        << row.name << " comes from " << row.package << ", which scripts/install-deps.sh does not install";
}

// The files along a program's chain of links (an alternative's link, say),
// each also without /usr: Debian 12 merged /bin into /usr/bin, and dpkg may
// know either path.
std::vector<std::string> link_chain(const std::string& path) {
  std::vector<std::string> chain;
  std::filesystem::path p = path;
  for (int hop = 0; hop < 8; ++hop) {
    chain.push_back(p.string());
    for (const std::string merged : {"/usr/bin/", "/usr/sbin/"})
      if (p.string().rfind(merged, 0) == 0) chain.push_back(p.string().substr(4));
    std::error_code ec;
    if (!std::filesystem::is_symlink(p, ec)) break;
    const auto target = std::filesystem::read_symlink(p, ec);
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return chain;
}

// Each program that is on this machine comes from the package that the table
// names (a wrong name there would send a newcomer to install the wrong one):
// the package of the first file along its chain of links that dpkg knows.
TEST(OutsidePrograms, EachProgramComesFromThePackageNamed) {
  std::vector<std::pair<const OutsideProgram*, std::vector<std::string>>> present;
  std::vector<std::string> query = {"dpkg-query", "-S"};
  for (const auto& row : outside_programs()) {
    try {
      present.emplace_back(&row, link_chain(program(row.name)));
    } catch (const std::exception&) {
      continue;  // not installed here (the Windows tools on a machine without them)
    }
    for (const auto& file : present.back().second) query.push_back(file);
  }
  // One query for all: "PACKAGE: PATH" lines, and "diversion by ..." lines
  // that say nothing of the owner.
  std::map<std::string, std::string> owners;
  std::istringstream lines(run(query).out);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (line.rfind("diversion by ", 0) == 0 || colon == std::string::npos) continue;
    owners[line.substr(colon + 2)] = line.substr(0, colon);
  }
  int checked = 0;
  for (const auto& [row, chain] : present) {
    const auto known = std::find_if(chain.begin(), chain.end(), [&](const auto& f) { return owners.count(f) > 0; });
    if (known == chain.end()) continue;  // a program from outside Debian (e.g. a developer's own Node.js)
    EXPECT_EQ(owners[*known], row->package) << row->name << " at " << *known;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST(OutsidePrograms, AProgramOutsideTheTableIsRefusedByName) {
  try {
    program("frobnicate-daemon");
    FAIL() << "a program outside the table was looked up";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("tests/outside_programs.txt"), std::string::npos) << e.what();
  }
  EXPECT_THROW(check_command("ip netns exec ns1 frobnicate-daemon -f"), std::runtime_error);
  EXPECT_THROW(run({"frobnicate-daemon"}), std::runtime_error);
}

TEST(OutsidePrograms, TheProgramsOfACommandLine) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"ip -n cv1b link set br0 up", {"ip"}},
      {"ip netns exec cv1h2 sysctl -qw net.ipv4.icmp_echo_ignore_all=1", {"ip", "sysctl"}},
      {"ip netns exec ns nft 'add table inet lab; add chain inet lab in'", {"ip", "nft"}},
      {"ip netns del cv1s 2>/dev/null", {"ip"}},
      {"openssl req -x509 -subj /CN=x -out /tmp/c.pem 2>&1 >/dev/null", {"openssl"}},
      {"env SNMP_PERSISTENT_DIR=/tmp/s snmpd -f -C", {"env", "snmpd"}},
      {"unshare --mount --propagation private sh -c 'mount --bind /a /b && exec avahi-daemon -f x'",
       {"unshare", "sh", "mount", "avahi-daemon"}},
      {"unshare --uts sh -c 'hostname lab-router; exec mactelnetd -f'", {"unshare", "sh", "hostname", "mactelnetd"}},
      {"sh -c 'exec /usr/sbin/sshd -D -e -f /tmp/x 2>/tmp/log'", {"sh", "/usr/sbin/sshd"}},
      {"prlimit --nofile=256:256 /tmp/corvana scan 10.0.0.0/24 --json", {"prlimit", "/tmp/corvana"}},
      {"A=1 B=2 timeout 5 python3 x.py | sqlite3 db", {"timeout", "python3", "sqlite3"}},
      {"cd /tmp && echo hi > f", {}},
      {"for i in $(seq 50); do ss -Hlun 'sport = :9' | grep -q . && exit 0; sleep 0.1; done; exit 1",
       {"ss", "grep", "sleep"}},
      {"if nstat -az | grep -q Tcp; then cat f; fi", {"nstat", "grep", "cat"}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(programs_of_command(line), want) << line;
}

// A machine behind its own mirror: the deb-src entries name that mirror, the
// release's suites and the entries' keyring, and leave out another vendor's
// repository and disabled entries.
TEST(DebSrcEntries, AreMadeFromTheMachinesOwnEntries) {
  const std::string root = ::testing::TempDir() + "/debsrc-root";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/etc/apt/sources.list.d");
  std::ofstream(root + "/etc/os-release") << "ID=debian\nVERSION_CODENAME=bookworm\n";
  std::ofstream(root + "/etc/apt/sources.list")
      << "# deb http://old.example/debian bookworm main\n"
      << "deb [arch=amd64 signed-by=/etc/apt/keyrings/site.gpg] http://mirror.site.lan/debian bookworm main contrib\n"
      << "deb http://mirror.site.lan/debian-security bookworm-security main\n"
      << "deb-src http://mirror.site.lan/debian bullseye main\n";
  std::ofstream(root + "/etc/apt/sources.list.d/proxy.sources")
      << "Types: deb\nURIs: http://proxy.site.lan:3142/debian\nSuites: bookworm bookworm-updates\n"
      << "Components: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n"
      << "Types: deb\nURIs: https://deb.nodesource.com/node_20.x\nSuites: nodistro\nComponents: main\n\n"
      << "Types: deb\nURIs: http://off.site.lan/debian\nSuites: bookworm\nComponents: main\nEnabled: no\n";
  const auto r = run({"bash", source_dir() + "/scripts/deb-src-entries.sh", root});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Types: deb-src\nURIs: http://mirror.site.lan/debian\nSuites: bookworm\nComponents: main contrib\n"
            "Signed-By: /etc/apt/keyrings/site.gpg\n\n"
            "Types: deb-src\nURIs: http://mirror.site.lan/debian-security\nSuites: bookworm-security\n"
            "Components: main\n\n"
            "Types: deb-src\nURIs: http://proxy.site.lan:3142/debian\nSuites: bookworm bookworm-updates\n"
            "Components: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace corvana::testing_support
