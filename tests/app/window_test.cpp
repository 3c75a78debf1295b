// The desktop window under Xvfb: the real GTK window and WebKit view, page
// script calling through the real bridge, the window's title and minimum
// size as the X server sees them, closing while a scan runs, and start-up
// without a page or without a display.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/api.hpp"
#include "app/child.hpp"
#include "app/serve_process.hpp"
#include "lab/lab.hpp"
#include "support/paths.hpp"
#include "support/png.hpp"
#include "util/json.hpp"

namespace corvana::app {
namespace {

using corvana::testing::Child;
using corvana::testing::read_file;
using corvana::testing::shell;
using corvana::testing::TempDir;

const char* const kTitle = "Corvana 5.1  \u2014  Powered by Feldmark";

// One X server for the suite, started by xvfb-run.
class XSession {
 public:
  XSession()
      : child_({"xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp", "bash", "-c",
                "echo \"XSESSION $DISPLAY $XAUTHORITY\"; exec sleep 3600"}) {
    auto line = child_.wait_for_line(std::regex("^XSESSION (\\S+) (\\S+)$"), 30);
    if (!line) throw std::runtime_error("xvfb-run did not start: " + child_.err());
    display_ = (*line)[1];
    xauthority_ = (*line)[2];
  }
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"DISPLAY", display_}, {"XAUTHORITY", xauthority_}, {"WAYLAND_DISPLAY", std::nullopt}};
  }
  std::string x_env() const { return "DISPLAY=" + display_ + " XAUTHORITY=" + xauthority_ + " "; }

 private:
  Child child_;
  std::string display_, xauthority_;
};

class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { x_ = new XSession; }
  static void TearDownTestSuite() { delete x_; }

  // The program with its window, running the page script `script`.
  std::unique_ptr<Child> start(const std::string& program, const std::string& script,
                               std::map<std::string, std::optional<std::string>> extra = {}) {
    auto env = x_->env();
    env["CORVANA_DATA_DIR"] = data_.path();
    env["CORVANA_USAGE_URL"] = "";
    env["CORVANA_TEST_SCRIPT"] = script;
    // Only a ThreadSanitizer build reads it. GTK, WebKit and the libraries
    // under them are not instrumented, so their own locking is invisible and
    // would show as races inside them: calls they make are not checked. The
    // window's own hand-over between bridge threads and the UI thread uses
    // standard mutexes and stays checked. A scan abandoned when the window
    // closes leaves its threads unjoined on purpose: no thread-leak report.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    env["TSAN_OPTIONS"] = std::string(tsan ? tsan : "") + " ignore_noninstrumented_modules=1 report_thread_leaks=0";
    for (auto& [k, v] : extra) env[k] = v;
    return std::make_unique<Child>(std::vector<std::string>{program}, env);
  }

  static Json result_of(Child& program) {
    auto line = program.wait_for_line(std::regex("^CORVANA_TEST_(RESULT|ERROR) (.*)$"), 60);
    if (!line) throw std::runtime_error("no script result; stderr:\n" + program.err());
    if ((*line)[1] == "ERROR") throw std::runtime_error("page script failed: " + (*line)[2]);
    return Json::parse(Json::parse((*line)[2]).get<std::string>());  // the script returns JSON text
  }

  static XSession* x_;
  TempDir data_;
};
XSession* Window::x_ = nullptr;

// The start of a page script: two helpers, then a wait for the page's own
// "ready" mark.
const std::string kPageReady = R"JS(
    const sleep = (ms) => new Promise(r => setTimeout(r, ms));
    const $ = (id) => document.getElementById(id);
    for (let i = 0; i < 100 && document.body.dataset.ready !== 'yes'; i++) await sleep(50);
)JS";

// A screenshot's path made ready: its folder exists, an old file is gone.
void fresh_output(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::remove(path);
}

// What a painted Corvana window shows at 1360x860: the top bar's own colour
// across its 52 rows, the primary button's colour (Start), and the many
// colours of text. Gives why the screenshot is not that, or "" when it is. A
// blank or unpainted window (one colour, or the page background only) fails.
constexpr uint32_t kTopBar = 0x0d1527, kPrimary = 0x0ea5e9;
std::string unpainted(const std::string& path) {
  std::string why;
  const auto img = testing_support::read_png(path, &why);
  if (!img) return why;
  if (img->width != 1360 || img->height != 860)
    return "size " + std::to_string(img->width) + "x" + std::to_string(img->height);
  const size_t bar = img->count(kTopBar, 0, 0, img->width, 50);
  if (bar < size_t{img->width} * 50 / 2) return "top bar colour on " + std::to_string(bar) + " pixels only";
  const size_t primary = img->count(kPrimary, 0, 50, img->width, img->height);
  if (primary < 300) return "primary button colour on " + std::to_string(primary) + " pixels only";
  const size_t colours = img->distinct_colours();
  if (colours < 40) return std::to_string(colours) + " colours only";
  return "";
}

TEST_F(Window, PageCallsTheBridgeAndTheWindowKeepsItsShape) {
  const std::string shot = testing_support::build_dir() + "/test-output/window.png";
  fresh_output(shot);
  auto program = start(testing_support::binary_path(), R"JS(
    const c = window.corvana;
    const init = await c.get_init();
    let failure = null;
    try { await c.get_init(1); } catch (e) { failure = e.message; }
    const parallel = await Promise.all(Array.from({length: 8}, () => c.progress()));
    for (let i = 0; i < 100 && document.body.dataset.ready !== 'yes'; i++) await new Promise(r => setTimeout(r, 50));
    try { window.corvana = null; } catch (e) {}
    return JSON.stringify({
      methods: Object.keys(c), fields: ['engine', 'window', 'call', '_api'].filter(k => k in c),
      frozen: Object.isFrozen(c), kept: window.corvana === c, init: init, init_keys: Object.keys(init),
      failure: failure, parallel: parallel.map(p => typeof p.running),
      shown: document.getElementById('scan-range').value, ready: document.body.dataset.ready});
  )JS", {{"CORVANA_TEST_SNAPSHOT", shot}});
  const Json r = result_of(*program);
  // corvana hands over to corvana-window: nothing of its own on stderr.
  EXPECT_NE(program->err().rfind("corvana: ", 0), 0u) << program->err();
  EXPECT_EQ(r["methods"], Json(Api::method_names()));
  EXPECT_EQ(r["fields"], Json::array());
  EXPECT_EQ(r["frozen"], true);
  EXPECT_EQ(r["kept"], true);
  EXPECT_EQ(r["init_keys"],
            Json::parse(R"(["brand","app","version","email","website","subnet","device_types","own_addresses"])"));
  EXPECT_EQ(r["init"]["app"], "Corvana");
  EXPECT_EQ(r["init"]["version"], "5.1");
  EXPECT_EQ(r["init"]["brand"], "Powered by Feldmark");
  EXPECT_EQ(r["init"]["device_types"].size(), 29u);
  EXPECT_EQ(r["failure"], "get_init: takes 0 argument(s), got 1");
  EXPECT_EQ(r["parallel"], Json(std::vector<std::string>(8, "boolean")));
  EXPECT_EQ(r["shown"], r["init"]["subnet"]);  // the page itself rendered get_init
  EXPECT_EQ(r["ready"], "yes");

  // The snapshot comes first, at the starting size.
  ASSERT_TRUE(program->wait_for_line(std::regex("^CORVANA_TEST_SNAPSHOT "), 20)) << program->err();
  EXPECT_EQ(unpainted(shot), "");

  auto line = program->wait_for_line(std::regex("^CORVANA_TEST_WINDOW (.*)$"), 20);
  ASSERT_TRUE(line) << program->err();
  const Json w = Json::parse((*line)[1]);
  EXPECT_EQ(w["title"], kTitle);
  EXPECT_EQ(w["min"], Json::parse("[1024,640]"));
  EXPECT_EQ(w["size_after_shrink"], Json::parse("[1024,640]"));

  // What the X server holds for the window.
  ASSERT_TRUE(w.contains("xid"));
  const std::string id = std::to_string(w["xid"].get<uint64_t>());
  const std::string props = shell(x_->x_env() + "xprop -id " + id + " _NET_WM_NAME WM_NORMAL_HINTS");
  EXPECT_NE(props.find(std::string("_NET_WM_NAME(UTF8_STRING) = \"") + kTitle + "\""), std::string::npos) << props;
  EXPECT_NE(props.find("program specified minimum size: 1024 by 640"), std::string::npos) << props;
  const std::string geometry = shell(x_->x_env() + "xwininfo -id " + id);
  EXPECT_NE(geometry.find("Width: 1024"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Height: 640"), std::string::npos) << geometry;
  EXPECT_EQ(program->wait(0.5), std::nullopt) << "the window must stay open until closed";
}

// open_url from the page: only web and mail addresses reach the window's
// host (which in test mode prints each one instead of starting a browser);
// every other scheme fails with its reason before.
TEST_F(Window, OpenUrlHandsOnlyWebAndMailAddressesToTheWindow) {
  const std::vector<std::string> passed = {"https://example.com/x?y=1", "http://10.0.0.1/", "mailto:admin@example.com"};
  const std::vector<std::string> refused = {"file:///etc/passwd", "smb://host/share", "javascript:alert(1)",
                                            "x-corvana-unknown:run", "FILE:///etc/shadow"};
  Json urls = Json::array();
  for (const auto& u : passed) urls.push_back(u);
  for (const auto& u : refused) urls.push_back(u);
  auto program = start(testing_support::binary_path(), "const urls = " + dump_compact(urls) + ";" + R"JS(
    const out = [];
    for (const u of urls) {
      try { out.push(await window.corvana.open_url(u)); } catch (e) { out.push({failed: e.message}); }
    }
    return JSON.stringify(out);
  )JS");
  const Json r = result_of(*program);
  ASSERT_EQ(r.size(), urls.size()) << dump_compact(r);
  for (size_t i = 0; i < passed.size(); ++i) EXPECT_EQ(r[i], (Json{{"ok", true}})) << passed[i];
  for (size_t i = 0; i < refused.size(); ++i)
    EXPECT_EQ(r[passed.size() + i],
              (Json{{"ok", false}, {"error", "only http, https and mailto addresses are opened: " + refused[i]}}))
        << refused[i];
  // What reached the window's host, in the order of the calls.
  std::vector<std::string> reached;
  const std::regex line("^CORVANA_TEST_OPEN_URL (.*)$");
  std::istringstream out(program->out());
  for (std::string l; std::getline(out, l);)
    if (std::smatch m; std::regex_match(l, m, line)) reached.push_back(Json::parse(m[1].str()).get<std::string>());
  EXPECT_EQ(reached, passed) << program->out();
}

// The pages in the real window: every view opens, a scan started with the
// page's own button shows its progress and device, and the labels switch
// language (kept across a reload).
TEST_F(Window, PagesWorkInTheRealWindow) {
  const std::string shot = testing_support::build_dir() + "/test-output/ui/window-scan-1360x860.png";
  fresh_output(shot);
  auto program = start(testing_support::binary_path(), kPageReady + R"JS(
    const seen = {};
    for (const b of document.querySelectorAll('#nav button')) {
      b.click();
      await sleep(150);
      const shown = [...document.querySelectorAll('main > section')].filter(s => !s.hidden).map(s => s.id);
      seen[b.dataset.view] = {shown: shown, current: b.getAttribute('aria-current'), label: b.textContent};
    }
    document.querySelector('#nav button[data-view="scan"]').click();
    $('scan-range').value = '127.0.0.1';
    $('scan-start').click();
    let running = false;
    for (let i = 0; i < 50 && !running; i++) { await sleep(100); running = $('view-scan').dataset.running === 'yes'; }
    for (let i = 0; i < 300 && $('view-scan').dataset.running === 'yes'; i++) await sleep(100);
    const rows = [...document.querySelectorAll('#scan-table .body [role=row]')].map(r => r.querySelector('[role=cell]').textContent);
    const checked = $('scan-checked').textContent;
    const lang = $('lang');
    const choose = (l) => { lang.value = l; lang.dispatchEvent(new Event('change')); };
    choose('en');
    const english = $('scan-start').textContent, stored = localStorage.getItem('corvana.lang');
    choose('hr');
    return JSON.stringify({seen: seen, running: running, finished: $('view-scan').dataset.running,
      checked: checked, rows: rows, english: english, stored: stored});
  )JS", {{"CORVANA_TEST_SNAPSHOT", shot}});
  const Json r = result_of(*program);
  for (const std::string view : {"scan", "inventory", "device", "events", "tools", "about"}) {
    EXPECT_EQ(r["seen"][view]["shown"], Json::array({"view-" + view})) << view;
    EXPECT_EQ(r["seen"][view]["current"], "page") << view;
  }
  EXPECT_EQ(r["seen"]["inventory"]["label"], "Inventar");
  EXPECT_EQ(r["running"], true);
  EXPECT_EQ(r["finished"], "no");
  EXPECT_EQ(r["checked"], "Provjereno 1 od 1 adresa");
  EXPECT_EQ(r["rows"], Json::array({"127.0.0.1"}));
  EXPECT_EQ(r["english"], "Start scan");
  EXPECT_EQ(r["stored"], "en");
  ASSERT_TRUE(program->wait_for_line(std::regex("^CORVANA_TEST_SNAPSHOT "), 20)) << program->err();
  EXPECT_EQ(unpainted(shot), "");
}

// A scan of a small LAN started from the page in the real window: every host
// is listed with its vendor and ports, and the window painted them (this
// screenshot is the one shown in the README).
TEST_F(Window, LabScanShowsItsDevices) {
  lab::TestLab lab("10.86.0");
  auto& pi = lab.add_host(lab.addr(10), "B8:27:EB:00:00:10");
  auto& printer = lab.add_host(lab.addr(20), "9C:93:4E:00:00:20");
  auto& camera = lab.add_host(lab.addr(30), "44:19:B6:00:00:30");
  auto& router = lab.add_host(lab.addr(254), "4C:5E:0C:00:00:FE");
  lab.listen_tcp(pi, {22, 80});
  lab.listen_tcp(printer, {80, 9100});
  lab.listen_tcp(camera, {80, 554, 8000});
  lab.listen_tcp(router, {80, 8291});
  const std::string shot = testing_support::build_dir() + "/test-output/ui/window-lab-scan-1360x860.png";
  fresh_output(shot);
  auto program = start(testing_support::binary_path(), kPageReady + R"JS(
    $('scan-range').value = ')JS" + lab.subnet() + R"JS(';
    $('scan-start').click();
    for (let i = 0; i < 50 && $('view-scan').dataset.running !== 'yes'; i++) await sleep(100);
    for (let i = 0; i < 600 && $('view-scan').dataset.running === 'yes'; i++) await sleep(100);
    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    const rows = [...document.querySelectorAll('#scan-table .body [role=row]')]
      .map(r => [...r.querySelectorAll('[role=cell]')].map(c => c.textContent));
    return JSON.stringify({finished: $('view-scan').dataset.running, rows: rows});
  )JS", {{"CORVANA_TEST_SNAPSHOT", shot}});
  const Json r = result_of(*program);
  EXPECT_EQ(r["finished"], "no");
  std::vector<std::string> ips;
  for (const auto& row : r["rows"]) ips.push_back(row[0].get<std::string>());
  std::sort(ips.begin(), ips.end());
  EXPECT_EQ(ips, (std::vector<std::string>{lab.addr(1), lab.addr(10), lab.addr(20), lab.addr(254), lab.addr(30)}))
      << r.dump();
  ASSERT_TRUE(program->wait_for_line(std::regex("^CORVANA_TEST_SNAPSHOT "), 20)) << program->err();
  EXPECT_EQ(unpainted(shot), "");
}

// The screenshot check itself: a window whose page painted nothing but its
// background is told from a painted one.
TEST_F(Window, BlankPageFailsTheScreenshotCheck) {
  const std::string shot = testing_support::build_dir() + "/test-output/window-blank.png";
  fresh_output(shot);
  auto program = start(testing_support::binary_path(), R"JS(
    for (let i = 0; i < 100 && document.body.dataset.ready !== 'yes'; i++) await new Promise(r => setTimeout(r, 50));
    document.body.replaceChildren();
    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    return JSON.stringify({children: document.body.children.length});
  )JS", {{"CORVANA_TEST_SNAPSHOT", shot}});
  EXPECT_EQ(result_of(*program)["children"], 0);
  ASSERT_TRUE(program->wait_for_line(std::regex("^CORVANA_TEST_SNAPSHOT "), 20)) << program->err();
  EXPECT_NE(unpainted(shot), "");
}

TEST_F(Window, ClosingEndsTheProcessAtOnceWhileAScanRuns) {
  auto program = start(testing_support::binary_path(), R"JS(
    const c = window.corvana;
    const started = await c.start_scan('127.0.0.0/16', null);
    let p = await c.progress();
    for (let i = 0; i < 200 && !(p.running && p.scanned > 0); i++) {
      await new Promise(r => setTimeout(r, 50));
      p = await c.progress();
    }
    return JSON.stringify({started: started, running: p.running, scanned: p.scanned, total: p.total});
  )JS", {{"CORVANA_TEST_CLOSE", "1"}});
  const Json r = result_of(*program);
  EXPECT_EQ(r["started"], Json::parse(R"({"ok":true,"total":65534})"));
  ASSERT_EQ(r["running"], true);
  EXPECT_LT(r["scanned"].get<int64_t>(), 65534);

  ASSERT_TRUE(program->wait_for_line(std::regex("^CORVANA_TEST_CLOSING$"), 30)) << program->err();
  const auto start = std::chrono::steady_clock::now();
  const auto status = program->wait(5);
  ASSERT_TRUE(status) << "the process outlived its window";
  EXPECT_EQ(*status, 0) << program->err();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  // WebKit's helper processes follow it.
  bool group_gone = false;
  for (int i = 0; i < 100 && !group_gone; ++i) {
    group_gone = ::kill(-program->pid(), 0) != 0;
    if (!group_gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(group_gone);
}

// An installed copy reads the pages of its own share folder; without the
// page it stops at start-up with the reason in a dialog and on stderr.
TEST_F(Window, InstalledCopyUsesItsPagesAndFailsWithoutThem) {
  TempDir prefix;
  shell(testing_support::cmake_path() + " --install " + testing_support::build_dir() + " --prefix " + prefix.path() + " >/dev/null");
  const std::string share = prefix.path() + "/share";
  EXPECT_TRUE(std::filesystem::is_regular_file(share + "/applications/corvana.desktop"));
  EXPECT_TRUE(std::filesystem::is_regular_file(share + "/icons/hicolor/scalable/apps/corvana.svg"));
  EXPECT_NE(read_file(share + "/applications/corvana.desktop").find("Exec=corvana\n"), std::string::npos);
  const std::string page = share + "/corvana/web/index.html";
  ASSERT_TRUE(std::filesystem::is_regular_file(page));
  const std::string program = prefix.path() + "/bin/corvana";

  std::ofstream(page, std::ios::app) << "<!-- installed copy -->\n";
  {
    Child serve({program, "serve"}, {{"CORVANA_DATA_DIR", data_.path()}, {"CORVANA_USAGE_URL", ""}});
    auto line = serve.wait_for_line(std::regex(R"(http://127\.0\.0\.1:(\d+)/)"), 20);
    ASSERT_TRUE(line) << serve.err();
    httplib::Client client("127.0.0.1", std::stoi((*line)[1]));
    auto res = client.Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, read_file(page));
  }

  std::filesystem::remove(page);
  auto failed = start(program, "return 'unused'");
  ASSERT_TRUE(failed->wait_for_line(std::regex("^CORVANA_TEST_DIALOG the pages are missing: "), 30)) << failed->err();
  const auto status = failed->wait(20);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  EXPECT_NE(failed->err().find("corvana: the pages are missing: neither '" + prefix.path() + "/bin/web' nor '" +
                               share + "/corvana/web' holds index.html"),
            std::string::npos)
      << failed->err();
}

TEST(WindowWithoutDisplay, PointsToServe) {
  Child program({testing_support::binary_path()}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  const auto status = program.wait(20);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  EXPECT_NE(program.err().find("no display found"), std::string::npos) << program.err();
  EXPECT_NE(program.err().find("corvana serve"), std::string::npos) << program.err();
}

}  // namespace
}  // namespace corvana::app
