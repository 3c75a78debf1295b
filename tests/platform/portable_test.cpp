// The platform layer's shared forms: what every system's form builds on.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvana::platform
