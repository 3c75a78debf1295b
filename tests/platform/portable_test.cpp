// The platform layer's shared forms: what every system's form builds on.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "platform/platform.hpp"
#include "platform/portable.hpp"
#include "platform/trust.hpp"
#include "support/run.hpp"
#include "util/path_text.hpp"

namespace corvana::platform {
namespace {

TEST(FileFilter, SplitsDescriptionAndPatterns) {
  struct Case {
    const char* filter;
    const char* name;
    const char* patterns;
  };
  const Case cases[] = {
      {"CSV (*.csv)", "CSV", "*.csv"},
      {"Program (*.exe)", "Program", "*.exe"},
      {"Images (*.png *.jpg)", "Images", "*.png;*.jpg"},
      {"Images (*.png; *.jpg;)", "Images", "*.png;*.jpg"},
      {"(*.json)", "*.json", "*.json"},
      {"Everything", "Everything", "*.*"},
      {"Broken (*.csv", "Broken (*.csv", "*.*"},
      {"Empty ()", "Empty ()", "*.*"},
      {"Blank ( )", "Blank", "*.*"},
      {"", "*.*", "*.*"},
  };
  for (const Case& c : cases) {
    const FileFilter f = split_file_filter(c.filter);
    EXPECT_EQ(f.name, c.name) << c.filter;
    EXPECT_EQ(f.patterns, c.patterns) << c.filter;
  }
}

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file's identity changes when it is rewritten or replaced, and a folder of
// the test's own is trusted (on Windows: its owner is this user).
TEST(TrustedFiles, OwnFolderAndFileAndTheFilesIdentity) {
  TempDir dir;
  std::string why;
  EXPECT_TRUE(trusted_folder(dir.str(), &why)) << why;
  const std::string file = utf8_of(dir.path() / "a.txt");
  ASSERT_TRUE(write_private_file(file, "one", &why)) << why;
  std::string first, second;
  ASSERT_TRUE(trusted_file(file, &first, &why)) << why;
  ASSERT_TRUE(write_private_file(file, "two!", &why)) << why;
  ASSERT_TRUE(trusted_file(file, &second, &why)) << why;
  EXPECT_NE(first, second);
  EXPECT_EQ(slurp(dir.path() / "a.txt"), "two!");
  EXPECT_FALSE(trusted_file(dir.str(), nullptr, &why));  // a folder is not a file
  EXPECT_FALSE(trusted_file(file + ".missing", nullptr, &why));
  EXPECT_FALSE(trusted_folder(file, &why));
  // Nothing is left beside the file.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

#ifndef _WIN32
mode_t mode_of(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Links planted under a name the program writes (the tools file, the
// identifier, an export): the name becomes a private file of its own; what
// the link pointed to is neither made nor changed. A file already there with
// a wider mode is replaced by a private one.
TEST(PrivateFiles, PlantedLinksAreReplacedNeverFollowed) {
  TempDir dir;
  const fs::path target = dir.path() / "target", nowhere = dir.path() / "nowhere";
  std::ofstream(target) << "keep";
  ::chmod(target.c_str(), 0644);
  for (const fs::path& points_to : {target, nowhere}) {
    const fs::path link = dir.path() / ("link-to-" + points_to.filename().string());
    fs::create_symlink(points_to, link);
    std::string why;
    ASSERT_TRUE(write_private_file(link.string(), "mine", &why)) << why;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << link;
    EXPECT_EQ(mode_of(link), 0600u) << link;
    EXPECT_EQ(slurp(link), "mine");
  }
  EXPECT_EQ(slurp(target), "keep");
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
  const fs::path wide = dir.path() / "wide";
  std::ofstream(wide) << "old";
  ::chmod(wide.c_str(), 0666);
  std::string why;
  ASSERT_TRUE(write_private_file(wide.string(), "new", &why)) << why;
  EXPECT_EQ(mode_of(wide), 0600u);
  EXPECT_EQ(slurp(wide), "new");
  // A failed write leaves no aside file.
  EXPECT_FALSE(write_private_file((dir.path() / "no-such" / "f").string(), "x", &why));
  EXPECT_NE(why.find("no-such"), std::string::npos) << why;
}

// Folders (the data folder, exports/, the pages) and files that another user
// may write, or that belong to another user, are refused with the reason;
// root's own are fine (the tests run as root). make_private_dir refuses such
// a folder that is already there the same way.
TEST(PrivateFiles, WhatOtherUsersMayWriteIsRefused) {
  ASSERT_EQ(::geteuid(), 0u) << "needs root to give a folder to another user";
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    const char* reason;  // nullptr: trusted
  };
  const Case cases[] = {
      {"private", 0700, 0, nullptr},
      {"readable by all", 0755, 0, nullptr},
      {"group-writable", 0775, 0, "can be written by other users (mode 0775)"},
      {"other-writable", 0757, 0, "can be written by other users (mode 0757)"},
      {"shared and sticky", 01777, 0, "can be written by other users (mode "},
      {"another user's", 0700, 65534, "belongs to another user (uid 65534)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const fs::path folder = dir.path() / c.name;
    fs::create_directory(folder);
    ::chmod(folder.c_str(), c.mode);
    ASSERT_EQ(::chown(folder.c_str(), c.owner, 0), 0);
    const fs::path file = dir.path() / (std::string(c.name) + ".exe");
    std::ofstream(file) << "MZ";
    ::chmod(file.c_str(), c.mode & 0777);
    ASSERT_EQ(::chown(file.c_str(), c.owner, 0), 0);
    std::string why_folder, why_made, why_file;
    const bool folder_ok = trusted_folder(folder.string(), &why_folder);
    const bool made_ok = make_private_dir(folder.string(), &why_made);
    const bool file_ok = trusted_file(file.string(), nullptr, &why_file);
    EXPECT_EQ(folder_ok, c.reason == nullptr) << c.name << ": " << why_folder;
    EXPECT_EQ(made_ok, c.reason == nullptr) << c.name << ": " << why_made;
    EXPECT_EQ(file_ok, c.reason == nullptr) << c.name << ": " << why_file;
    if (!c.reason) continue;
    for (const std::string& why : {why_folder, why_made, why_file}) {
      EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
      EXPECT_NE(why.find(c.name), std::string::npos) << c.name << ": " << why;
    }
  }
  // A link is not a file to start, whatever it points to; a folder link is
  // no folder to make.
  const fs::path link = dir.path() / "link.exe";
  fs::create_symlink(dir.path() / "private.exe", link);
  std::string why;
  EXPECT_FALSE(trusted_file(link.string(), nullptr, &why));
  EXPECT_NE(why.find("(a link)"), std::string::npos) << why;
  fs::create_directory_symlink(dir.path() / "private", dir.path() / "folder-link");
  EXPECT_FALSE(make_private_dir((dir.path() / "folder-link").string(), &why));
}
#endif

}  // namespace
}  // namespace corvana::platform
