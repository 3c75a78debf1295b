// The platform layer's shared forms: what every system's form builds on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/portable.hpp"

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

// A folder and a file with a name in Croatian letters, made and read back
// through the UTF-8 paths and the platform's file calls: the name on the disk
// is the name given, on every system.
TEST(Utf8Paths, NamesOutsideAsciiReachTheDiskUnchanged) {
  const std::string name = "Kamere \xc5\xa0ibenik \xc4\x8d\xc4\x87\xc5\xbe";  // Kamere Šibenik čćž
  const std::filesystem::path base = std::filesystem::temp_directory_path() / ("corvana-utf8-" + random_hex(6));
  const std::string dir = path_utf8(base / utf8_path(name));
  std::string why;
  ASSERT_TRUE(make_private_dir(path_utf8(base), &why)) << why;
  ASSERT_TRUE(make_private_dir(dir, &why)) << why;
  const std::string file = path_utf8(utf8_path(dir) / utf8_path(name + ".csv"));
  ASSERT_TRUE(write_private_file(file, "a,b\n", &why)) << why;
  std::FILE* f = open_file(file, "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
  std::fclose(f);
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(utf8_path(dir))) listed.push_back(path_utf8(entry.path().filename()));
  EXPECT_EQ(listed, std::vector<std::string>{name + ".csv"});
  EXPECT_EQ(path_utf8(utf8_path(file).parent_path().filename()), name);
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

}  // namespace
}  // namespace corvana::platform
