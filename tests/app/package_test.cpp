// The Debian package of this build, made the way scripts/package.sh makes it
// (CPack's DEB generator), checked by lintian, unpacked into a temporary root
// with dpkg -x and run from there by an unprivileged user: the program finds
// its pages under the root's share folder, and its data folder is the user's
// home, because the program's own folder cannot be written.
#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/child.hpp"
#include "support/paths.hpp"
#include "support/run.hpp"

namespace corvana::app {
namespace {

using corvana::testing::Child;
using corvana::testing::TempDir;
using testing_support::run;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Package, DebBuildsPassesLintianAndRunsFromItsFiles) {
  TempDir tmp;
  const std::string cpack = std::filesystem::path(testing_support::cmake_path()).parent_path() / "cpack";
  const auto made = run({cpack, "-G", "DEB", "--config", testing_support::build_dir() + "/CPackConfig.cmake", "-B",
                         tmp.path() + "/out"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string deb = tmp.path() + "/out/corvana_5.1-1_amd64.deb";
  ASSERT_TRUE(std::filesystem::is_regular_file(deb)) << made.out;

  // Library dependencies come from dpkg-shlibdeps (versions included).
  const auto depends = run({"dpkg-deb", "-f", deb, "Depends"});
  for (const char* lib : {"libsqlite3-0 (>=", "libssl3 (>=", "libwebkit2gtk-4.1-0 (>=", "libc6 (>="})
    EXPECT_NE(depends.out.find(lib), std::string::npos) << lib << " in " << depends.out;
  const auto lint = run({"lintian", "--fail-on", "error,warning", deb});
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;

  const std::string root = tmp.path() + "/root";
  ASSERT_EQ(run({"dpkg", "-x", deb, root}).status, 0);
  for (const char* f : {"usr/bin/corvana", "usr/bin/corvana-window", "usr/bin/corvana-arp",
                        "usr/share/man/man1/corvana-arp.1.gz", "usr/share/applications/corvana.desktop",
                        "usr/share/icons/hicolor/scalable/apps/corvana.svg", "usr/share/corvana/web/index.html",
                        "usr/share/corvana/web/data/rules.tsv", "usr/share/corvana/web/data/vendor-aliases.tsv",
                        "usr/share/corvana/web/data/port-labels.tsv",
                        "usr/share/man/man1/corvana.1.gz", "usr/share/doc/corvana/copyright",
                        "usr/lib/systemd/user/corvana-watch@.service"})
    EXPECT_TRUE(std::filesystem::exists(root + "/" + f)) << f;
  // The raw ARP helper, and it alone, gets its capability when installed.
  const auto postinst = run({"dpkg-deb", "-I", deb, "postinst"});
  EXPECT_NE(postinst.out.find("setcap cap_net_raw+ep /usr/bin/corvana-arp"), std::string::npos) << postinst.out;
  EXPECT_EQ(postinst.out.find("setcap"), postinst.out.rfind("setcap cap_net_raw+ep")) << postinst.out;
  EXPECT_NE(depends.out.find("libcap2-bin"), std::string::npos) << depends.out;
  EXPECT_NE(slurp(root + "/usr/share/applications/corvana.desktop").find("Exec=corvana\n"), std::string::npos);

  const std::string program = root + "/usr/bin/corvana";
  EXPECT_EQ(run({program, "--version"}).out, "Corvana 5.1\n");

  // Served from the unpacked files by a user who cannot write the program's
  // folder (as installed: root's /usr/bin).
  const std::string home = tmp.path() + "/home";
  std::filesystem::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));
  Child serve({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program, "serve"},
              {{"HOME", home}, {"CORVANA_DATA_DIR", std::nullopt}, {"CORVANA_USAGE_URL", ""}});
  auto line = serve.wait_for_line(std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))"), 30);
  ASSERT_TRUE(line) << serve.err();
  httplib::Client client("127.0.0.1", std::stoi((*line)[1]));
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, slurp(root + "/usr/share/corvana/web/index.html"));
  auto init = client.Post("/api/get_init", {{"X-Corvana-Token", (*line)[2]}}, "[]", "application/json");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->status, 200) << init->body;
  EXPECT_TRUE(std::filesystem::is_regular_file(home + "/Corvana_data.db"));
  EXPECT_FALSE(std::filesystem::exists(root + "/usr/bin/Corvana_data.db"));
}

}  // namespace
}  // namespace corvana::app
