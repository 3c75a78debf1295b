// The Windows forms of starting processes and of the vendor tool search, run
// under Wine: arguments reach a real program (print_argv.exe) byte for byte,
// a detached program starts in its folder, batch files take no arguments, and
// the tool search finds programs in the Windows program folders under names
// that are not ASCII.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/tools.hpp"
#include "platform/platform.hpp"
#include "util/path_text.hpp"

namespace corvana {
namespace {

namespace fs = std::filesystem;

std::string print_argv() { return platform::program_dir() + "\\print_argv.exe"; }

// What print_argv wrote: its folder, then the arguments as CommandLineToArgvW
// and as wmain saw them.
struct Printed {
  std::string cwd;
  std::vector<std::string> split, wmain;
};

Printed parse(const std::string& out) {
  std::vector<std::string> texts;
  size_t start = 0;
  for (size_t nul; (nul = out.find('\0', start)) != std::string::npos; start = nul + 1)
    texts.push_back(out.substr(start, nul - start));
  Printed p;
  std::vector<std::string>* into = nullptr;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i == 0) p.cwd = texts[i];
    else if (texts[i] == "CommandLineToArgvW" && !into) into = &p.split;
    else if (texts[i] == "wmain" && into == &p.split) into = &p.wmain;
    else if (into) into->push_back(texts[i]);
  }
  return p;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh folder under the temporary folder, removed at the end.
struct TempFolder {
  fs::path path;
  explicit TempFolder(const std::string& utf8_name) {
    path = fs::temp_directory_path() / path_from_utf8(utf8_name + "-" + platform::random_hex(4));
    fs::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string utf8() const { return utf8_of(path); }
};

const std::vector<std::string> kHostile = {
    "",
    " ",
    "two words",
    "tab\there",
    "\"",
    "\"\"",
    "say \"hi\"",
    "\\",
    "\\\\",
    "\\\"",
    "end\\",
    "C:\\Program Files\\",
    "trailing \\\\\\",
    "back\\\\\"quote",
    "\\\\server\\share\\dir name\\",
    "x\" --evil \"y",
    "\" & calc.exe & \"",
    "&|<>^%",
    "%PATH% ^& | > out.txt",
    "-leading-dash",
    "--to",
    "multi\nline\vtext",
    "\xc5\xa0ibenik \xc4\x8d\xc4\x87\xc5\xbe",  // Šibenik čćž
    "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7",  // CJK and a code point beyond U+FFFF
};

TEST(WindowsProcess, HostileArgumentsArriveByteForByte) {
  std::vector<std::string> argv = {print_argv()};
  argv.insert(argv.end(), kHostile.begin(), kHostile.end());
  const platform::ProcessOutput all = platform::run_capture(argv);
  ASSERT_TRUE(all.started) << print_argv();
  EXPECT_EQ(all.exit_code, 7);
  const Printed p = parse(all.out);
  EXPECT_EQ(p.split, argv);
  EXPECT_EQ(p.wmain, argv);
  // One at a time too, so that a fault shows the argument that caused it.
  for (const std::string& arg : kHostile) {
    const platform::ProcessOutput one = platform::run_capture({print_argv(), arg});
    ASSERT_TRUE(one.started);
    const Printed q = parse(one.out);
    EXPECT_EQ(q.split, (std::vector<std::string>{print_argv(), arg})) << arg;
    EXPECT_EQ(q.wmain, (std::vector<std::string>{print_argv(), arg})) << arg;
  }
}

TEST(WindowsProcess, ProgramFoundOnPathByItsName) {
  TempFolder dir("path");
  fs::copy_file(path_from_utf8(print_argv()), dir.path / "corvana-echo.exe");
  const std::string saved = platform::env("PATH").value_or("");
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (dir.path.wstring() + L";" + path_from_utf8(saved).wstring()).c_str()));
  const platform::ProcessOutput out = platform::run_capture({"corvana-echo", "a b"});
  SetEnvironmentVariableW(L"PATH", path_from_utf8(saved).wstring().c_str());
  ASSERT_TRUE(out.started);
  EXPECT_EQ(parse(out.out).split, (std::vector<std::string>{"corvana-echo", "a b"}));
}

TEST(WindowsProcess, DetachedProgramStartsInItsFolder) {
  TempFolder dir("\xc5\xa0ibenik \xc4\x8d\xc4\x87\xc5\xbe");  // Šibenik čćž
  const fs::path report = dir.path / "report.bin";
  const std::vector<std::string> argv = {print_argv(), "--to", utf8_of(report), "one arg", "\"quoted\"\\"};
  std::string error;
  ASSERT_TRUE(platform::spawn_detached(argv, dir.utf8(), &error)) << error;
  // The program runs on its own: wait for its report (a missing one fails below).
  for (int i = 0; i < 200 && read_all(report).find("wmain") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Printed p = parse(read_all(report));
  EXPECT_TRUE(fs::equivalent(path_from_utf8(p.cwd), dir.path)) << p.cwd;
  EXPECT_EQ(p.split, argv);
  EXPECT_EQ(p.wmain, argv);
}

TEST(WindowsProcess, RefusesWhatCannotBeStartedSafely) {
  TempFolder dir("batch");
  const std::string bat = utf8_of(dir.path / "tool.bat"), cmd = utf8_of(dir.path / "TOOL.CMD");
  std::ofstream(path_from_utf8(bat)) << "@echo off\r\n";
  std::ofstream(path_from_utf8(cmd)) << "@echo off\r\n";
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::string cwd;
  } cases[] = {
      {"a batch file with an argument", {bat, "x & calc"}, ""},
      {"a command file with an argument", {cmd, "x"}, ""},
      {"a NUL in an argument", {print_argv(), std::string("a\0b", 3)}, ""},
      {"a NUL in the folder", {print_argv()}, std::string("C:\\\0x", 5)},
      {"a quote in the program name", {"C:\\a\"b.exe"}, ""},
      {"a program that is not there", {utf8_of(dir.path / "missing.exe")}, ""},
      {"no program", {}, ""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(platform::spawn_detached(c.argv, c.cwd, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  EXPECT_FALSE(platform::run_capture({bat, "x"}).started);
}

// The tool search in the real Windows program folders (the Wine prefix's C:
// drive), in a sub-folder whose name is not ASCII.
TEST(WindowsTools, FindsAndStartsAToolInTheProgramFolders) {
  TempFolder data("data");
  ASSERT_TRUE(SetEnvironmentVariableW(L"CORVANA_DATA_DIR", data.path.wstring().c_str()));
  const fs::path vendor = path_from_utf8("C:\\Program Files\\Hikvision");
  std::error_code ec;
  ASSERT_FALSE(fs::exists(vendor, ec)) << "a Hikvision folder is already installed in this prefix";
  // Removes the vendor folder also when a step below throws.
  struct Remove {
    fs::path path;
    ~Remove() {
      // The started tool ends at once; its file can go when it has.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::error_code rec;
      fs::remove_all(path, rec);
      SetEnvironmentVariableW(L"CORVANA_DATA_DIR", nullptr);
    }
  } remove{vendor};
  const fs::path folder = vendor / path_from_utf8("Alat \xc4\x8d\xc4\x87\xc5\xbe") / "v4";
  fs::create_directories(folder);
  fs::copy_file(path_from_utf8(print_argv()), folder / "sadptool.EXE");
  const std::string want = utf8_of(folder / "sadptool.EXE");

  EXPECT_EQ(app::windows_folder("C:\\Program Files\\Hikvision"), "C:\\Program Files\\Hikvision");
  EXPECT_EQ(app::find_tool("sadp"), want);
  EXPECT_EQ(app::get_tools()["sadp"]["path"], want);
  const Json started = app::launch_tool("sadp", nullptr);
  EXPECT_EQ(started, (Json{{"ok", true}, {"path", want}}));

}

// Only the vendors' own folders are searched: a ConfigTool.exe that anyone
// put in some other folder of Program Files is never found nor started.
TEST(WindowsTools, AToolOutsideTheVendorsFoldersIsNotFound) {
  TempFolder data("data");
  ASSERT_TRUE(SetEnvironmentVariableW(L"CORVANA_DATA_DIR", data.path.wstring().c_str()));
  const fs::path planted[] = {path_from_utf8("C:\\Program Files (x86)\\Corvana Shared"),
                              path_from_utf8("C:\\Program Files\\Corvana Shared")};
  const fs::path vendor = path_from_utf8("C:\\Program Files (x86)\\Dahua Technology");
  std::error_code ec;
  for (const fs::path& p : {planted[0], planted[1], vendor})
    ASSERT_FALSE(fs::exists(p, ec)) << utf8_of(p) << " is already there in this prefix";
  ASSERT_EQ(app::find_tool("configtool"), "") << "a Dahua tool is already installed in this prefix";
  struct Remove {
    std::vector<fs::path> paths;
    ~Remove() {
      std::error_code rec;
      for (const auto& p : paths) fs::remove_all(p, rec);
      SetEnvironmentVariableW(L"CORVANA_DATA_DIR", nullptr);
    }
  } remove{{planted[0], planted[1], vendor}};
  for (const fs::path& p : planted) {
    fs::create_directories(p / "sub");
    fs::copy_file(path_from_utf8(print_argv()), p / "ConfigTool.exe");
    fs::copy_file(path_from_utf8(print_argv()), p / "sub" / "ToolBox.exe");
  }
  EXPECT_EQ(app::find_tool("configtool"), "");
  const Json refused = app::launch_tool("configtool", nullptr);
  EXPECT_EQ(refused, (Json{{"ok", false}, {"error", "Dahua ConfigTool nije pronaden"}}));
  // In the vendor's folder (a name that begins with the vendor's) it is found.
  fs::create_directories(vendor / "ConfigTool");
  fs::copy_file(path_from_utf8(print_argv()), vendor / "ConfigTool" / "ConfigTool.exe");
  EXPECT_EQ(app::find_tool("configtool"), utf8_of(vendor / "ConfigTool" / "ConfigTool.exe"));
}

}  // namespace
}  // namespace corvana
