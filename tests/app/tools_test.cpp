#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/tools.hpp"

namespace corvana::app {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scripted host whose open dialog gives a fixed answer and counts its calls.
struct ChoosingHost : WindowHost {
  std::optional<std::string> choice;
  int opened = 0;
  std::vector<std::string> filters;
  std::optional<std::string> save_dialog(const std::string&, const std::vector<std::string>&) override {
    return std::nullopt;
  }
  std::optional<std::string> open_dialog(const std::vector<std::string>& f) override {
    ++opened;
    filters = f;
    return choice;
  }
  std::string open_url(const std::string&) override { return ""; }
};

class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("corvana-tools-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "home");
    ::setenv("CORVANA_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("WINEPREFIX");
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path drive() const { return root / "home" / ".wine" / "drive_c"; }
  fs::path touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "MZ";
    return p;
  }
  std::string cfg_text() const {
    std::ifstream in(root / "data" / "Corvana_tools.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root;
};

TEST_F(Tools, SearchOrderOfThePrefixFolders) {
  EXPECT_EQ(find_tool("sadp"), "");
  EXPECT_EQ(find_tool("configtool"), "");
  // Directly in the vendor folder, names compared without regard to case.
  const auto direct = touch(drive() / "Program Files" / "Hikvision" / "sadptool.EXE");
  EXPECT_EQ(find_tool("sadp"), direct.string());
  fs::remove(direct);
  // SADP.exe in a, SADPTool.exe in b: SADPTool.exe is searched first, recursion included.
  touch(drive() / "Program Files" / "Hikvision" / "a" / "SADP.exe");
  const auto deep = touch(drive() / "Program Files" / "Hikvision" / "b" / "x" / "SADPTool.exe");
  EXPECT_EQ(find_tool("sadp"), deep.string());
  // Dot folders are not entered.
  touch(drive() / "Program Files (x86)" / "Dahua" / ".cache" / "ConfigTool.exe");
  EXPECT_EQ(find_tool("configtool"), "");
  // Only the vendors' own folders are searched: a program anywhere else in
  // the program folders is never found, whatever its name.
  touch(drive() / "Program Files (x86)" / "Other" / "ToolBox.exe");
  touch(drive() / "Program Files" / "Shared" / "deep" / "ConfigTool.exe");
  touch(drive() / "Program Files" / "Hik" / "SADP.exe");
  EXPECT_EQ(find_tool("configtool"), "");
  EXPECT_EQ(find_tool("sadp"), deep.string());
  // The vendor's folders, also those whose names begin with the vendor's or
  // the tool's name; the Dahua tool looks in Program Files (x86) first.
  const auto dahua = touch(drive() / "Program Files" / "Dahua" / "ToolBox.exe");
  EXPECT_EQ(find_tool("configtool"), dahua.string());
  const auto x86 = touch(drive() / "Program Files (x86)" / "Dahua Technology" / "ToolBox.exe");
  EXPECT_EQ(find_tool("configtool"), x86.string());
  fs::remove(x86);
  fs::remove(dahua);
  const auto own = touch(drive() / "Program Files" / "ConfigTool V5" / "bin" / "ConfigTool.exe");
  EXPECT_EQ(find_tool("configtool"), own.string());
  fs::remove_all(own.parent_path().parent_path());
  // A link inside a vendor folder leads nowhere: neither a linked folder
  // (into a folder anyone may fill) nor a linked program counts.
  fs::create_directory_symlink(drive() / "Program Files (x86)" / "Other",
                               drive() / "Program Files (x86)" / "Dahua" / "escape");
  fs::create_symlink(drive() / "Program Files (x86)" / "Other" / "ToolBox.exe",
                     drive() / "Program Files" / "Dahua" / "ConfigTool.exe");
  EXPECT_EQ(find_tool("configtool"), "");
  // A program that another user may change is passed over, and the search goes on.
  const auto shared = touch(drive() / "Program Files (x86)" / "Dahua" / "ConfigTool.exe");
  const auto good = touch(drive() / "Program Files (x86)" / "Dahua" / "b" / "ConfigTool.exe");
  ::chmod(shared.c_str(), 0666);
  EXPECT_EQ(find_tool("configtool"), good.string());
  ::chmod(shared.c_str(), 0644);
  ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
  EXPECT_EQ(find_tool("configtool"), good.string());
  // WINEPREFIX names another prefix.
  ::setenv("WINEPREFIX", (root / "other").c_str(), 1);
  EXPECT_EQ(find_tool("sadp"), "");
  const Json tools = get_tools();
  EXPECT_EQ(dump_compact(tools),
            R"({"configtool":{"name":"Dahua ConfigTool","path":""},"sadp":{"name":"Hikvision SADP","path":""}})");
}

TEST_F(Tools, RememberedChoiceWinsWhileItIsTheFileChosen) {
  const auto found = touch(drive() / "Program Files" / "Hikvision" / "SADPTool.exe");
  const auto chosen = touch(root / "elsewhere" / "\xc5\xa0" "ADP.exe");
  // A path written into the tools file by other means than this computer's
  // dialog is not taken.
  _save_tool_cfg(Json{{"sadp", chosen.string()}, {"x", 5}});
  EXPECT_EQ(find_tool("sadp"), found.string());
  // Chosen in the dialog (the search found nothing then): taken from now on.
  fs::rename(found, root / "aside.exe");
  ChoosingHost host;
  host.choice = chosen.string();
  const std::string saved_path = std::getenv("PATH");
  ::setenv("PATH", (root / "nobin").c_str(), 1);  // no Wine: nothing starts
  launch_tool("sadp", &host);
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(host.opened, 1);
  fs::rename(root / "aside.exe", found);
  EXPECT_EQ(find_tool("sadp"), chosen.string());
  EXPECT_EQ(_load_tool_cfg(), (Json{{"sadp", chosen.string()}}));  // the identities are no text entry
  EXPECT_EQ(cfg_text().find('\n'), std::string::npos);
  // Replaced or rewritten since, or no longer a private file: the search again.
  std::ofstream(chosen) << "MZ other";
  EXPECT_EQ(find_tool("sadp"), found.string());
  // Non-text entries are dropped when read; the file is pure ASCII with \u escapes.
  _save_tool_cfg(Json{{"sadp", chosen.string()}});
  const std::string text = cfg_text();
  EXPECT_EQ(text, "{\"sadp\": \"" + (root / "elsewhere").string() + "/\\u0160ADP.exe\"}");
  EXPECT_EQ(_load_tool_cfg()["sadp"], chosen.string());
  std::ofstream(root / "data" / "Corvana_tools.json") << "[\"sadp\"]";
  EXPECT_EQ(_load_tool_cfg(), Json::object());
  std::ofstream(root / "data" / "Corvana_tools.json") << "{broken";
  EXPECT_EQ(_load_tool_cfg(), Json::object());
}

// A remembered choice is the file chosen then: another file put in its place,
// a link, another user's program or a tools file that others may write is not
// started; the dialog asks again.
TEST_F(Tools, RememberedPathsThatAreNoLongerTheChoiceAreNotStarted) {
  const fs::path ran = root / "ran";
  const auto script = [&](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\necho " << p.filename().string() << " >> \"" << ran.string() << "\"\n";
    ::chmod(p.c_str(), 0755);
    return p;
  };
  const auto wait_ran = [&] {
    for (int i = 0; i < 250 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(ran);
  };
  const fs::path tool = root / "tools" / "tool.exe";
  const fs::path other = script(root / "other" / "evil.exe");
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"nothing changed (the choice is started)", [] {}},
      {"another file under the chosen name",
       [&] {
         fs::remove(tool);
         fs::copy_file(other, tool);
       }},
      {"a link under the chosen name",
       [&] {
         fs::remove(tool);
         fs::create_symlink(other, tool);
       }},
      {"the program given to another user", [&] { ASSERT_EQ(::chown(tool.c_str(), 65534, 65534), 0); }},
      {"the program writable by others", [&] { ::chmod(tool.c_str(), 0777); }},
      {"a tools file that others may write", [&] { ::chmod(TOOLS_CFG().c_str(), 0666); }},
      {"a tools file of another user", [&] { ASSERT_EQ(::chown(TOOLS_CFG().c_str(), 65534, 65534), 0); }},
  };
  for (const Case& c : cases) {
    // Chosen in the dialog, started, remembered.
    fs::remove(TOOLS_CFG());
    fs::remove(tool);
    script(tool);
    ChoosingHost host;
    host.choice = tool.string();
    ASSERT_EQ(launch_tool("mine", &host)["ok"], true) << c.name;
    ASSERT_TRUE(wait_ran()) << c.name;
    fs::remove(ran);
    host.choice.reset();
    c.plant();
    const bool started = c.name[0] == 'n';
    const Json r = launch_tool("mine", &host);
    EXPECT_EQ(r["ok"], started) << c.name << ": " << r;
    EXPECT_EQ(host.opened, started ? 1 : 2) << c.name;
    if (started) {
      EXPECT_TRUE(wait_ran()) << c.name;
    } else {
      EXPECT_EQ(r["error"], "mine nije pronaden") << c.name;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(fs::exists(ran)) << c.name << ": " << read_all(ran);
    }
    fs::remove(ran);
  }
  // Chosen in the dialog: a link, or another user's program, is neither
  // started nor remembered.
  fs::remove(TOOLS_CFG());
  fs::remove(tool);
  fs::create_symlink(other, tool);
  ChoosingHost host;
  host.choice = tool.string();
  Json r = launch_tool("mine", &host);
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("(a link)"), std::string::npos) << r;
  host.choice = other.string();
  ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  r = launch_tool("mine", &host);
  EXPECT_NE(r["error"].get<std::string>().find("belongs to another user"), std::string::npos) << r;
  EXPECT_FALSE(fs::exists(TOOLS_CFG()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(ran));
}

// Links planted at the tools file: not read, and a choice replaces the link
// with a private file; what the link pointed to is neither made nor changed.
TEST_F(Tools, LinksAtTheToolsFileAreNotFollowed) {
  const auto chosen = touch(root / "tools" / "ConfigTool.exe");
  const fs::path target = root / "target.json", nowhere = root / "nowhere.json";
  std::ofstream(target) << "{\"configtool\": \"" << chosen.string() << "\"}";
  for (const fs::path& points_to : {target, nowhere}) {
    fs::remove(TOOLS_CFG());
    fs::create_symlink(points_to, TOOLS_CFG());
    EXPECT_EQ(_load_tool_cfg(), Json::object()) << points_to;
    _save_tool_cfg(Json{{"configtool", chosen.string()}});
    struct stat st{};
    ASSERT_EQ(::lstat(TOOLS_CFG().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << points_to;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << points_to;
  }
  EXPECT_EQ(read_all(target), "{\"configtool\": \"" + chosen.string() + "\"}");
  EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
  // A data folder that others may write takes no tools file at all.
  fs::remove(TOOLS_CFG());
  ::chmod((root / "data").c_str(), 0777);
  _save_tool_cfg(Json{{"configtool", chosen.string()}});
  EXPECT_FALSE(fs::exists(TOOLS_CFG()));
  ::chmod((root / "data").c_str(), 0755);
}

TEST_F(Tools, LaunchAsksRemembersAndStartsInTheProgramsFolder) {
  ChoosingHost host;
  Json r = launch_tool("configtool", &host);
  EXPECT_EQ(r, (Json{{"ok", false}, {"error", "Dahua ConfigTool nije pronaden"}}));
  EXPECT_EQ(host.filters, std::vector<std::string>{"Program (*.exe)"});
  EXPECT_EQ(launch_tool("mytool", &host), (Json{{"ok", false}, {"error", "mytool nije pronaden"}}));
  // A chosen program: a script, natively executable, that records its folder.
  const fs::path dir = root / "tools dir";
  fs::create_directories(dir);
  const fs::path script = dir / "tool.exe";
  // Written aside and renamed, so the file appears only once complete.
  std::ofstream(script) << "#!/bin/sh\npwd > \"" << (root / "ran.part").string() << "\" && mv \""
                        << (root / "ran.part").string() << "\" \"" << (root / "ran").string() << "\"\n";
  ::chmod(script.c_str(), 0755);
  host.choice = script.string();
  r = launch_tool("mytool", &host);
  EXPECT_EQ(r, (Json{{"ok", true}, {"path", script.string()}}));
  EXPECT_EQ(_load_tool_cfg(), (Json{{"mytool", script.string()}}));
  for (int i = 0; i < 200 && !fs::exists(root / "ran"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream ran(root / "ran");
  std::string cwd;
  std::getline(ran, cwd);
  EXPECT_EQ(cwd, dir.string());
  // Found directly next time: no dialog. It runs again; its run ends before
  // the folder is removed.
  fs::remove(root / "ran");
  const int before = host.opened;
  EXPECT_EQ(launch_tool("mytool", &host)["ok"], true);
  EXPECT_EQ(host.opened, before);
  for (int i = 0; i < 200 && !fs::exists(root / "ran"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(root / "ran"));
}

TEST_F(Tools, AWindowsProgramNeedsWine) {
  const auto exe = touch(drive() / "Program Files" / "Hikvision" / "SADPTool.exe");
  ChoosingHost host;
  const std::string saved_path = std::getenv("PATH");
  ::setenv("PATH", (root / "nobin").c_str(), 1);
  const Json r = launch_tool("sadp", &host);
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("Wine"), std::string::npos);
  EXPECT_EQ(host.opened, 0);
  (void)exe;
}

}  // namespace
}  // namespace corvana::app

#include "app/api.hpp"

namespace corvana::app {
namespace {

TEST_F(Tools, BridgeRefusalsOfWolAndLauncher) {
  Api api;
  EXPECT_EQ(api.wol("MAC AA:BB:CC:DD:EE:FF"), (Json{{"ok", false}, {"error", "Neispravna MAC adresa"}}));
  EXPECT_EQ(api.wol(""), (Json{{"ok", false}, {"error", "Neispravna MAC adresa"}}));
  for (const Json& bad : {Json(42), Json(), Json::array()}) {
    const Json r = api.wol(bad);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"], "MAC adresa mora biti tekst");
    EXPECT_EQ(api.launch_tool(bad)["ok"], false);
  }
  // No window: the open dialog counts as cancelled.
  EXPECT_EQ(api.launch_tool("sadp"), (Json{{"ok", false}, {"error", "Hikvision SADP nije pronaden"}}));
  EXPECT_EQ(api.get_tools()["sadp"]["path"], "");
  EXPECT_EQ(api.export_("10.0.0.0/24", "csv"), (Json{{"ok", false}}));
}

}  // namespace
}  // namespace corvana::app
