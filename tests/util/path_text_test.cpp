// UTF-8 paths: what the program names is what reaches the disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "util/path_text.hpp"

namespace corvana {
namespace {

// A folder and a file with a name in Croatian letters, made and read back
// through the UTF-8 paths and the platform's file calls: the name on the disk
// is the name given, on every system.
TEST(Utf8Paths, NamesOutsideAsciiReachTheDiskUnchanged) {
  const std::string name = "Kamere \xc5\xa0ibenik \xc4\x8d\xc4\x87\xc5\xbe";  // Kamere Šibenik čćž
  const std::filesystem::path base = std::filesystem::temp_directory_path() / ("corvana-utf8-" + platform::random_hex(6));
  const std::string dir = utf8_of(base / path_from_utf8(name));
  std::string why;
  ASSERT_TRUE(platform::make_private_dir(utf8_of(base), &why)) << why;
  ASSERT_TRUE(platform::make_private_dir(dir, &why)) << why;
  const std::string file = utf8_of(path_from_utf8(dir) / path_from_utf8(name + ".csv"));
  ASSERT_TRUE(platform::write_private_file(file, "a,b\n", &why)) << why;
  std::FILE* f = platform::open_file(file, "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
  std::fclose(f);
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(path_from_utf8(dir))) listed.push_back(utf8_of(entry.path().filename()));
  EXPECT_EQ(listed, std::vector<std::string>{name + ".csv"});
  EXPECT_EQ(utf8_of(path_from_utf8(file).parent_path().filename()), name);
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

}  // namespace
}  // namespace corvana
