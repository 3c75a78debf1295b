#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/tools.hpp"

namespace corvana::app {
namespace {

namespace fs = std::filesystem;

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
  // The Dahua tool looks in Program Files (x86) before Program Files.
  const auto x86 = touch(drive() / "Program Files (x86)" / "Other" / "ToolBox.exe");
  touch(drive() / "Program Files" / "Dahua" / "ToolBox.exe");
  EXPECT_EQ(find_tool("configtool"), (drive() / "Program Files" / "Dahua" / "ToolBox.exe").string());
  fs::remove(drive() / "Program Files" / "Dahua" / "ToolBox.exe");
  EXPECT_EQ(find_tool("configtool"), x86.string());
  // A link loop is followed once, not forever.
  fs::create_directory_symlink(drive() / "Program Files (x86)", drive() / "Program Files (x86)" / "loop");
  EXPECT_EQ(find_tool("configtool"), x86.string());
  // WINEPREFIX names another prefix.
  ::setenv("WINEPREFIX", (root / "other").c_str(), 1);
  EXPECT_EQ(find_tool("sadp"), "");
  const Json tools = get_tools();
  EXPECT_EQ(dump_compact(tools),
            R"({"configtool":{"name":"Dahua ConfigTool","path":""},"sadp":{"name":"Hikvision SADP","path":""}})");
}

TEST_F(Tools, RememberedChoiceWinsUntilItsFileIsGone) {
  const auto found = touch(drive() / "Program Files" / "Hikvision" / "SADPTool.exe");
  const auto chosen = touch(root / "elsewhere" / "\xc5\xa0" "ADP.exe");
  _save_tool_cfg(Json{{"sadp", chosen.string()}, {"x", 5}});
  EXPECT_EQ(find_tool("sadp"), chosen.string());
  fs::remove(chosen);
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
