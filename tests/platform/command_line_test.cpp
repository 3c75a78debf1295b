// Windows command lines: each argument must come back exactly as given, so
// that no argument (a tool path, a device address typed by the user) can end
// its quotes early and smuggle in arguments of its own.
#include <gtest/gtest.h>

#include "platform/command_line.hpp"

namespace corvana::platform {
namespace {

TEST(WindowsCommandLine, QuotesByTheDocumentedRules) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"a\"b", "\"a\\\"b\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"back\\\\\"quote", "\"back\\\\\\\\\\\"quote\""},
      {"C:\\dir\\file", "C:\\dir\\file"},  // backslashes not before a quote stay single
      {"\" & calc.exe & \"", "\"\\\" & calc.exe & \\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_quote_argument(c.arg), c.quoted) << c.arg;
}

TEST(WindowsCommandLine, HostileArgumentsComeBackUnchanged) {
  const std::vector<std::string> hostile = {
      "",
      " ",
      "\"",
      "\\",
      "\\\\",
      "\\\"",
      "a\\",
      "end with backslash\\",
      "\"\" inject",
      "x\" --evil \"y",
      "trailing \\\\\\",
      "\\\\server\\share\\dir name\\",
      "\" & calc.exe & \"",
      "multi\nline\vtext",
      "\xc5\xa1ifra \xd0\xba\xd0\xb0\xd0\xbc\xd0\xb5\xd1\x80\xd0\xb0",  // UTF-8
      "%PATH% ^& |",
  };
  std::vector<std::string> argv = {"C:\\Program Files\\Vendor Tool\\tool.exe"};
  argv.insert(argv.end(), hostile.begin(), hostile.end());
  const auto line = windows_command_line(argv);
  ASSERT_TRUE(line);
  EXPECT_EQ(windows_split_command_line(*line), argv) << *line;
  for (const auto& arg : hostile) {
    const auto one = windows_command_line({"tool.exe", arg});
    ASSERT_TRUE(one);
    EXPECT_EQ(windows_split_command_line(*one), (std::vector<std::string>{"tool.exe", arg})) << *one;
  }
}

TEST(WindowsCommandLine, RefusesWhatNoCommandLineCanCarry) {
  EXPECT_FALSE(windows_command_line({}));
  EXPECT_FALSE(windows_command_line({""}));
  EXPECT_FALSE(windows_command_line({"to\"ol.exe"}));
  EXPECT_FALSE(windows_command_line({"tool.exe", std::string("a\0b", 3)}));
}

}  // namespace
}  // namespace corvana::platform
