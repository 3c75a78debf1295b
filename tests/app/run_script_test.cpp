// The run command as a desktop user starts it: `bash scripts/run.sh`, without
// sudo. The test runs it as an unprivileged user (nobody, 65534) over an
// overlay of the source tree that the user owns, so the build and data
// folders are the user's as in their own clone, and nothing of the real tree
// changes. A stand-in sudo first on PATH records every call.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/child.hpp"
#include "support/paths.hpp"
#include "support/run.hpp"

namespace corvana::app {
namespace {

using corvana::testing::Child;
using corvana::testing::TempDir;
using testing_support::sh_quote;

constexpr int kUser = 65534;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class RunAsUser : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = testing_support::source_dir();
    if (std::filesystem::weakly_canonical(testing_support::build_dir()) !=
        std::filesystem::weakly_canonical(src_ + "/build"))
      GTEST_SKIP() << "run.sh builds build/; this is another build folder";
    for (const char* d : {"upper", "work", "home", "bin"}) std::filesystem::create_directories(tmp_.path() + "/" + d);
    std::filesystem::permissions(tmp_.path(), std::filesystem::perms(0755));
    std::ofstream(tmp_.path() + "/bin/sudo") << "#!/bin/sh\necho \"$*\" >> " << tmp_.path() << "/sudo.log\nexit 1\n";
    std::filesystem::permissions(tmp_.path() + "/bin/sudo", std::filesystem::perms(0755));
    std::ofstream(tmp_.path() + "/sudo.log").flush();  // the user's, so that the stand-in can write it
    for (const char* p : {"/home", "/sudo.log"}) ASSERT_EQ(::chown((tmp_.path() + p).c_str(), kUser, kUser), 0);
  }

  // run.sh with `args`, as the user, in a mount namespace of its own where the
  // tree is the overlay; `own_tree` gives the user the tree (as in a clone).
  std::unique_ptr<Child> start(const std::string& args, bool own_tree = true) {
    const std::string t = tmp_.path();
    std::string script = "mount -t overlay overlay -o lowerdir=" + src_ + ",upperdir=" + t + "/upper,workdir=" + t +
                         "/work,metacopy=on " + sh_quote(src_);
    if (own_tree) script += " && chown -R " + std::to_string(kUser) + ":" + std::to_string(kUser) + " " + sh_quote(src_);
    script += " && exec setpriv --reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) +
              " --clear-groups env -i PATH=" + t + "/bin:/usr/bin:/bin HOME=" + t +
              "/home LANG=C.UTF-8 bash " + sh_quote(src_ + "/scripts/run.sh") + " " + args;
    return std::make_unique<Child>(std::vector<std::string>{"unshare", "--mount", "sh", "-c", script});
  }

  std::string sudo_calls() const { return slurp(tmp_.path() + "/sudo.log"); }

  TempDir tmp_;
  std::string src_;
};

// The processes of a process group: user id and program of each.
std::set<std::pair<int, std::string>> group_processes(pid_t group) {
  std::set<std::pair<int, std::string>> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = slurp(e.path().string() + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp != group) continue;
    std::smatch m;
    const std::string status = slurp(e.path().string() + "/status");
    int uid = -1;
    if (std::regex_search(status, m, std::regex("\nUid:\\s+(\\d+)"))) uid = std::stoi(m[1]);
    std::error_code ec;
    out.insert({uid, std::filesystem::read_symlink(e.path() / "exe", ec).string()});
  }
  return out;
}

TEST_F(RunAsUser, PackagesPresentMeansNoSudoAndTheProgramRunsAsTheUser) {
  auto version = start("--version");
  ASSERT_EQ(version->wait(300), 0) << version->err();
  EXPECT_EQ(version->out(), "Corvana 5.1\n");
  EXPECT_EQ(sudo_calls(), "");

  // Without a display it serves the pages; the serving program is the user's.
  auto served = start("");
  auto line = served->wait_for_line(std::regex(R"(http://127\.0\.0\.1:(\d+)/)"), 120);
  ASSERT_TRUE(line) << served->err();
  EXPECT_NE(served->err().find("No display found"), std::string::npos) << served->err();
  const auto procs = group_processes(served->pid());
  EXPECT_EQ(procs, (std::set<std::pair<int, std::string>>{{kUser, src_ + "/build/corvana"}}));
  EXPECT_EQ(sudo_calls(), "");
}

// A build folder left by an earlier `sudo bash scripts/run.sh` cannot be
// written by the user: the script says how to mend it instead of failing
// half-way through a build.
TEST_F(RunAsUser, BuildFolderOfRootIsNamed) {
  auto run = start("--version", /*own_tree=*/false);
  ASSERT_EQ(run->wait(60), 1) << run->err();
  EXPECT_NE(run->err().find("build/ belongs to root"), std::string::npos) << run->err();
  EXPECT_NE(run->err().find("sudo rm -rf " + src_ + "/build"), std::string::npos) << run->err();
  EXPECT_EQ(run->out(), "");
  EXPECT_EQ(sudo_calls(), "");
}

// No script stops a process by its name: it could be the user's own (their
// ssh session, mDNS daemon, web server). Scripts signal only processes they
// started, by their process id.
TEST(Scripts, NoneStopsProcessesByName) {
  const std::regex by_name(R"((^|[^A-Za-z0-9_-])(pkill|killall)([^A-Za-z0-9_-]|$))");
  int checked = 0;
  for (const char* dir : {"scripts", "bench", "tests/lab"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(testing_support::source_dir() + "/" + dir)) {
      if (!e.is_regular_file()) continue;
      const auto ext = e.path().extension();
      if (ext != ".sh" && ext != ".py" && ext != ".mjs" && ext != "") continue;
      ++checked;
      std::istringstream in(slurp(e.path()));
      int n = 0;
      for (std::string l; std::getline(in, l);) {
        ++n;
        EXPECT_FALSE(std::regex_search(l, by_name)) << e.path().string() << ":" << n << ": " << l;
      }
    }
  }
  EXPECT_GT(checked, 5);
}

}  // namespace
}  // namespace corvana::app
