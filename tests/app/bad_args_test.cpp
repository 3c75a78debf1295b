// Every bridge method against arguments of the wrong JSON kind, one argument
// at a time (number, boolean, null, list, map, a very long text, a text with
// NUL, invalid UTF-8, a lone surrogate escape, nesting far too deep), and with
// arguments missing or one too many: in process, through `corvana call` and
// through `corvana serve`. Each case gives its answer, or fails with a
// description that names the method; nothing crashes or hangs, and what was
// stored before the table is still there, unchanged, afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "support/paths.hpp"
#include "app/api.hpp"
#include "app/child.hpp"
#include "app/serve.hpp"
#include "app/serve_process.hpp"
#include "scanengine/store/store.hpp"
#include "support/records.hpp"
#include "support/scan.hpp"

namespace corvana::app {
namespace {

using corvana::testing::Child;
using corvana::testing::read_file;
using corvana::testing::ServeProcess;
using corvana::testing::TempDir;

const std::string kNet = "10.9.8.0/24";
const std::string kSeedMac = "AA:BB:CC:00:00:01";
const std::string kCsvHeader =
    "\xEF\xBB\xBFIP;MAC;Ime;Proizvodac;Tip;Pouzdanost;Online;Vlasnik;Lokacija;Status;Garancija;Portovi;Detalji;Privatna MAC\r\n";

enum class Host { kInProcess, kCall, kServe };

const char* host_name(Host h) {
  return h == Host::kInProcess ? "InProcess" : h == Host::kCall ? "Call" : "Serve";
}
void PrintTo(Host h, std::ostream* os) { *os << host_name(h); }

// One argument as each host receives it: a value in process, JSON text (raw
// bytes allowed) on the command line and in the HTTP body.
struct Arg {
  Json value;
  std::string text;
};

Arg arg(const Json& v) { return {v, dump_compact(v)}; }

// A text argument whose bytes go out unescaped but for the quotation marks.
Arg raw_text(const std::string& value, const std::string& inner_text) { return {value, "\"" + inner_text + "\""}; }

struct Kind {
  std::string name;
  Arg a;
  // Set for kinds that no host reads: the part of the description in
  // process, and on the command line and over HTTP.
  std::optional<std::pair<std::string, std::string>> unreadable;
};

// The kinds as one host gets them. The command line takes at most 128 KiB
// per argument, so its long texts are shorter.
std::vector<Kind> kinds(Host host) {
  const size_t long_len = host == Host::kCall ? 100'000 : 1'000'000;
  // In process a value nested 1000 deep is enough (and still safe for the
  // test to copy); as text, 50 000 levels.
  Json deep = Json::array();
  for (int i = 0; i < 1000; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  const std::string deep_text = std::string(50'000, '[') + std::string(50'000, ']');
  return {
      {"number", arg(42), {}},
      {"boolean", arg(true), {}},
      {"null", arg(nullptr), {}},
      {"list", arg(Json::array({"x"})), {}},
      {"map", arg(Json{{"a", 1}}), {}},
      {"long text", arg(std::string(long_len, 'x')), {}},
      // The known network with a tail after a NUL: a reader that stops at the
      // NUL would find the network's rows.
      {"text with NUL", arg(kNet + std::string("\0x", 2)), {}},
      {"invalid UTF-8", raw_text("ab\xff\xfe", "ab\xff\xfe"), {{"not valid UTF-8", "invalid UTF-8"}}},
      {"lone surrogate", raw_text("ab\xed\xa0\x80", "ab\\ud800"), {{"not valid UTF-8", "lone surrogate"}}},
      {"deep nesting", {deep, deep_text}, {{"nested deeper than 64", "nested deeper than 100"}}},
  };
}

// What a case must give.
struct Expect {
  enum What { kAnswer, kCheck, kFailure } what = kAnswer;
  Json answer;
  std::function<void(const Json&)> check;
  std::string part;  // kFailure: part of the description
};
Expect answer(Json j) { return {Expect::kAnswer, std::move(j), {}, {}}; }
Expect check(std::function<void(const Json&)> f) { return {Expect::kCheck, {}, std::move(f), {}}; }
Expect fails(std::string part) { return {Expect::kFailure, {}, {}, std::move(part)}; }

// The expectation for one kind of argument; nothing skips the kind.
using Rule = std::function<std::optional<Expect>(const Kind&)>;

bool is_text(const Kind& k) { return k.a.value.is_string(); }

// One call of the table.
struct Case {
  std::string method;
  std::vector<Arg> args;
  std::string label;
  Expect expect;
};

struct Outcome {
  enum What { kAnswer, kFailure, kUnreadable } what = kAnswer;
  Json answer;
  std::string description;
};

class Runner {
 public:
  Runner(Host host, const std::string& data_dir, const std::string& bin_dir)
      : host_(host), data_dir_(data_dir), bin_dir_(bin_dir), inproc_host_(data_dir) {
    env_ = {{"CORVANA_DATA_DIR", data_dir},
            {"CORVANA_USAGE_URL", ""},
            {"PATH", bin_dir + ":/usr/bin:/bin"},
            {"WINEPREFIX", data_dir + "/wine"}};
    if (host == Host::kInProcess) {
      api_ = std::make_unique<Api>();
      api_->window = &inproc_host_;  // the serve mode's dialogs, so that export writes
    } else if (host == Host::kServe) {
      serve_ = std::make_unique<ServeProcess>(data_dir, env_);
    }
  }

  Outcome call(const std::string& method, const std::vector<Arg>& args) {
    ++calls;
    Outcome o;
    if (host_ == Host::kInProcess) {
      Json values = Json::array();
      for (const auto& a : args) values.push_back(a.value);
      try {
        o.answer = api_->call(method, values);
      } catch (const ApiFailure& e) {
        o.what = Outcome::kFailure;
        o.description = e.what();
      }
      return o;
    }
    if (host_ == Host::kCall) {
      std::vector<std::string> argv = {testing_support::binary_path(), "call", method};
      for (const auto& a : args) argv.push_back(a.text);
      Child child(argv, env_);
      const auto status = child.wait(60);
      if (!status) {
        child.kill();
        ADD_FAILURE() << method << ": corvana call did not end";
        return o;
      }
      EXPECT_TRUE(*status == 0 || *status == 1 || *status == 2) << method << ": status " << *status << child.err();
      if (*status == 0) {
        EXPECT_TRUE(Json::accept(child.out())) << method << ": " << child.out().substr(0, 200);
        o.answer = Json::parse(child.out(), nullptr, false);
      } else {
        EXPECT_EQ(child.out(), "") << method;
        o.what = *status == 1 ? Outcome::kFailure : Outcome::kUnreadable;
        o.description = child.err();
        const std::string prefix = "corvana: " + method + ": ";
        EXPECT_EQ(o.description.rfind(prefix, 0), 0u) << o.description.substr(0, 300);
        o.description = o.description.substr(std::min(o.description.size(), std::string("corvana: ").size()));
      }
      return o;
    }
    std::string body = "[";
    for (size_t i = 0; i < args.size(); ++i) body += (i ? "," : "") + args[i].text;
    body += "]";
    auto res = serve_->client().Post(("/api/" + method).c_str(), {{"X-Corvana-Token", serve_->token()}}, body,
                                     "application/json");
    if (!res) {
      ADD_FAILURE() << method << ": no answer from corvana serve";
      return o;
    }
    if (res->status == 200) {
      EXPECT_TRUE(Json::accept(res->body)) << method << ": " << res->body.substr(0, 200);
      o.answer = Json::parse(res->body, nullptr, false);
    } else {
      EXPECT_TRUE(res->status == 500 || res->status == 400) << method << ": " << res->status;
      o.what = res->status == 500 ? Outcome::kFailure : Outcome::kUnreadable;
      o.description = res->body;
    }
    return o;
  }

  Json ok_call(const std::string& method, const Json& args) {
    std::vector<Arg> list;
    for (const auto& a : args) list.push_back(arg(a));
    const Outcome o = call(method, list);
    EXPECT_EQ(o.what, Outcome::kAnswer) << method << ": " << o.description;
    return o.answer;
  }

  bool alive() { return host_ != Host::kServe || !serve_->child().wait(0); }

  Host host() const { return host_; }
  const std::string& data_dir() const { return data_dir_; }
  int calls = 0;

 private:
  Host host_;
  std::string data_dir_, bin_dir_;
  std::map<std::string, std::optional<std::string>> env_;
  ServeHost inproc_host_;
  std::unique_ptr<Api> api_;
  std::unique_ptr<ServeProcess> serve_;
};

void verify(const Case& c, const Kind* kind, const Outcome& o) {
  const std::string where = c.method + " " + c.label;
  SCOPED_TRACE(where);
  // Kinds that no host reads fail at reading, whatever the method.
  if (kind && kind->unreadable) {
    const bool in_process = o.what == Outcome::kFailure && o.description.find("argument") != std::string::npos;
    EXPECT_TRUE(o.what == Outcome::kUnreadable || in_process) << where << ": " << dump_compact(o.answer).substr(0, 200);
    const std::string& part = o.what == Outcome::kUnreadable ? kind->unreadable->second : kind->unreadable->first;
    EXPECT_NE(o.description.find(part), std::string::npos) << where << ": " << o.description.substr(0, 300);
    EXPECT_EQ(o.description.rfind(c.method + ": ", 0), 0u) << where << ": " << o.description.substr(0, 300);
    EXPECT_LT(o.description.size(), 1000u) << where;  // the bad argument is not echoed whole
    return;
  }
  switch (c.expect.what) {
    case Expect::kAnswer:
      EXPECT_EQ(o.what, Outcome::kAnswer) << where << ": " << o.description.substr(0, 300);
      EXPECT_EQ(o.answer, c.expect.answer) << where << ": " << dump_compact(o.answer).substr(0, 300);
      break;
    case Expect::kCheck:
      EXPECT_EQ(o.what, Outcome::kAnswer) << where << ": " << o.description.substr(0, 300);
      if (o.what == Outcome::kAnswer) c.expect.check(o.answer);
      break;
    case Expect::kFailure:
      EXPECT_EQ(o.what, Outcome::kFailure) << where << ": " << dump_compact(o.answer).substr(0, 300);
      EXPECT_EQ(o.description.rfind(c.method + ": ", 0), 0u) << where << ": " << o.description.substr(0, 300);
      EXPECT_NE(o.description.find(c.expect.part), std::string::npos) << where << ": " << o.description.substr(0, 300);
      break;
  }
  EXPECT_EQ(o.description.find("json.exception"), std::string::npos) << where << ": " << o.description.substr(0, 300);
}

// The program's fixed texts come with their codes; the system's own errors without.
const Json kRangeError = {{"ok", false},
                          {"error", "Neispravan raspon (npr. 192.168.1.0/24)"},
                          {"error_code", {{"code", "error.bad_range"}, {"args", Json::array()}}}};
const Json kBadMac = {{"ok", false},
                      {"error", "Neispravna MAC adresa"},
                      {"error_code", {{"code", "error.bad_mac"}, {"args", Json::array()}}}};
const Json kMacNotText = {{"ok", false},
                          {"error", "MAC adresa mora biti tekst"},
                          {"error_code", {{"code", "error.mac_not_text"}, {"args", Json::array()}}}};
const Json kUrlNotText = {{"ok", false}, {"error", "the address is not text"}};
const Json kToolNotText = {{"ok", false},
                           {"error", "Alat mora biti zadan tekstom"},
                           {"error_code", {{"code", "error.tool_not_text"}, {"args", Json::array()}}}};

// The table: every method, each argument in turn replaced by every kind, then
// missing and extra arguments and a few cases around NUL. Runs in order; the
// asset cases rely on the saves before them.
std::vector<std::pair<Case, std::optional<Kind>>> table(Host host, const std::string& data_dir, const Json& all_events) {
  std::vector<std::pair<Case, std::optional<Kind>>> out;
  const bool writes_exports = host != Host::kCall;  // the command line's save dialog is cancelled
  // The command line has no exports; in process and in serve mode the file
  // is kept under a name with the network and the time.
  const std::string exports = data_dir + "/exports/";
  const std::string nul_net = kNet + std::string("\0x", 2);

  auto vary = [&](const std::string& method, std::vector<Arg> base, size_t at, const Rule& rule) {
    for (const Kind& k : kinds(host)) {
      std::optional<Expect> e = k.unreadable ? std::optional<Expect>(answer(nullptr)) : rule(k);
      if (!e) continue;
      std::vector<Arg> args = base;
      args[at] = k.a;
      out.push_back({{method, std::move(args), "argument " + std::to_string(at + 1) + " " + k.name, std::move(*e)}, k});
    }
  };
  auto one = [&](const std::string& method, const Json& args, const std::string& label, Expect e) {
    std::vector<Arg> list;
    for (const auto& a : args) list.push_back(arg(a));
    out.push_back({{method, std::move(list), label, std::move(e)}, std::nullopt});
  };
  auto all = [](Expect e) { return [e](const Kind&) { return std::optional<Expect>(e); }; };
  auto texts_or = [](Expect text, Expect other) {
    return [=](const Kind& k) { return std::optional<Expect>(is_text(k) ? text : other); };
  };

  // start_scan: a range that is not text is the range error; options that are
  // not empty and not a map are refused before anything starts.
  vary("start_scan", {arg(nullptr), arg(nullptr)}, 0, all(answer(kRangeError)));
  vary("start_scan", {arg("no range"), arg(nullptr)}, 1, [](const Kind& k) {
    return std::optional<Expect>(k.a.value.is_null() || k.a.value.is_object() ? answer(kRangeError)
                                                                               : fails("options are not a map"));
  });
  vary("start_scan", {arg("127.0.0.1/32"), arg(nullptr)}, 1, [](const Kind& k) {
    if (k.a.value.is_null() || k.a.value.is_object()) return std::optional<Expect>();  // would scan
    return std::optional<Expect>(fails("options are not a map"));
  });
  // The read methods: empty answers.
  vary("inventory", {arg(kNet)}, 0, all(answer(Json::array())));
  vary("device", {arg(kNet), arg(kSeedMac)}, 0, all(answer(Json::object())));
  vary("device", {arg(kNet), arg(kSeedMac)}, 1, all(answer(Json::object())));
  // save_asset: a null MAC is ok false, any other MAC that is not text fails;
  // fields must be a map or null.
  vary("save_asset", {arg(nullptr), arg(Json{{"name", "x"}})}, 0, [](const Kind& k) {
    if (k.a.value.is_null()) return std::optional<Expect>(answer({{"ok", false}}));
    return std::optional<Expect>(is_text(k) ? answer({{"ok", true}}) : fails("not text"));
  });
  vary("save_asset", {arg("BA:D0:00:00:00:01"), arg(nullptr)}, 1, [](const Kind& k) {
    if (k.a.value.is_null() || k.a.value.is_object()) return std::optional<Expect>(answer({{"ok", true}}));
    return std::optional<Expect>(fails("not a map"));
  });
  // get_asset finds the assets just saved under the long text and the text
  // with NUL, under exactly those keys.
  vary("get_asset", {arg(nullptr)}, 0, [](const Kind& k) {
    if (!is_text(k)) return std::optional<Expect>(answer(Json::object()));
    const std::string mac = k.a.value.get<std::string>();
    return std::optional<Expect>(check([mac](const Json& a) {
      EXPECT_EQ(a.value("mac", ""), mac);
      EXPECT_EQ(a.value("name", ""), "x");
      EXPECT_EQ(a.size(), 17u);
    }));
  });
  vary("events", {arg(kNet)}, 0,
       [&](const Kind& k) { return std::optional<Expect>(answer(k.a.value.is_null() ? all_events : Json::array())); });
  vary("wol", {arg(nullptr)}, 0, texts_or(answer(kBadMac), answer(kMacNotText)));
  vary("open_url", {arg(nullptr)}, 0, [&](const Kind& k) {
    if (!is_text(k)) return std::optional<Expect>(answer(kUrlNotText));
    const std::string url = k.a.value.get<std::string>();
    if (url.find('\0') != std::string::npos)
      return std::optional<Expect>(answer({{"ok", false}, {"error", "the address holds a NUL character"}}));
    // A long address reaches the handler whole, or is refused with the
    // system's reason when it is longer than one argument may be.
    return std::optional<Expect>(check([url, data_dir](const Json& a) {
      if (a.value("ok", false)) {
        const std::string got = data_dir + "/xdg-open.args";
        for (int i = 0; i < 200 && !std::filesystem::exists(got); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(read_file(got), url + "\n");
        std::filesystem::remove(got);
      } else {
        // Too long for the system, or not a web or mail address at all.
        const std::string error = a.value("error", "");
        EXPECT_TRUE(error.find("too long") != std::string::npos ||
                    error.find("only http, https and mailto") != std::string::npos)
            << dump_compact(a);
      }
    }));
  });
  vary("launch_tool", {arg(nullptr)}, 0, [](const Kind& k) {
    if (!is_text(k)) return std::optional<Expect>(answer(kToolNotText));
    const std::string name = k.a.value.get<std::string>();
    return std::optional<Expect>(answer({{"ok", false},
                                         {"error", name + " nije pronaden"},
                                         {"error_code", {{"code", "error.tool_missing"}, {"args", {name}}}}}));
  });
  // export: texts only. A network text with NUL exports nothing of the known
  // network; a format with NUL names no file the system would write.
  vary("export", {arg(kNet), arg("csv")}, 0, [&](const Kind& k) {
    if (!is_text(k)) return std::optional<Expect>(fails("must be text"));
    if (!writes_exports) return std::optional<Expect>(answer({{"ok", false}}));
    return std::optional<Expect>(check([exports](const Json& a) {
      ASSERT_TRUE(a.value("ok", false)) << dump_compact(a).substr(0, 300);
      const std::string path = a.value("path", "");
      EXPECT_EQ(path.rfind(exports + "corvana-", 0), 0u) << path;
      EXPECT_EQ(path.find('/', exports.size()), std::string::npos) << path;
      EXPECT_LT(path.size(), exports.size() + 120) << path;
      EXPECT_EQ(a.value("download", ""), "/exports/" + path.substr(exports.size()));
      EXPECT_EQ(read_file(path), kCsvHeader);
    }));
  });
  vary("export", {arg(kNet), arg("csv")}, 1, [&](const Kind& k) {
    if (!is_text(k)) return std::optional<Expect>(fails("must be text"));
    if (!writes_exports) return std::optional<Expect>(answer({{"ok", false}}));
    const bool nul = k.a.value.get<std::string>().find('\0') != std::string::npos;
    return std::optional<Expect>(check([nul](const Json& a) {
      EXPECT_EQ(a.value("ok", true), false) << dump_compact(a);
      EXPECT_NE(a.value("error", "").find(nul ? "NUL" : "too long"), std::string::npos) << dump_compact(a);
    }));
  });

  // Missing arguments count as null; one argument too many fails.
  for (const char* m : {"get_init", "stop_scan", "progress", "get_tools"})
    one(m, Json::array({1}), "one argument too many", fails("takes 0 argument(s), got 1"));
  const std::vector<std::tuple<std::string, Json, Json, Expect>> missing = {
      {"start_scan", Json::array(), Json::array({"no range", nullptr}), answer(kRangeError)},
      {"inventory", Json::array(), Json::array({kNet}), answer(Json::array())},
      {"device", Json::array({kNet}), Json::array({kNet, kSeedMac}), answer(Json::object())},
      {"save_asset", Json::array(), Json::array({"", nullptr}), answer({{"ok", false}})},
      {"save_asset", Json::array({"BA:D0:00:00:00:02"}), Json::array({"BA:D0:00:00:00:02", nullptr}),
       answer({{"ok", true}})},
      {"get_asset", Json::array(), Json::array({kSeedMac}), answer(Json::object())},
      {"events", Json::array(), Json::array({kNet}), answer(all_events)},
      {"wol", Json::array(), Json::array({""}), answer(kMacNotText)},
      {"open_url", Json::array(), Json::array({""}), answer(kUrlNotText)},
      {"launch_tool", Json::array(), Json::array({"sadp"}), answer(kToolNotText)},
      {"export", Json::array({kNet}), Json::array({kNet, "csv", nullptr}), fails("must be text")},
  };
  for (const auto& [m, fewer, full, e] : missing) {
    one(m, fewer, std::to_string(fewer.size()) + " argument(s) missing", e);
    Json more = full;
    more.push_back(1);
    one(m, more, "one argument too many",
        fails("takes " + std::to_string(full.size()) + " argument(s), got " + std::to_string(more.size())));
  }

  // NUL inside keys and stored texts: nothing is cut short at the NUL.
  const std::string nul_mac = kSeedMac + std::string("\0x", 2);
  one("device", Json::array({kNet, nul_mac}), "key with NUL after the known key", answer(Json::object()));
  one("get_asset", Json::array({nul_mac}), "MAC with NUL before it is saved", answer(Json::object()));
  one("save_asset", Json::array({nul_mac, {{"name", "other"}}}), "MAC with NUL after the known MAC",
      answer({{"ok", true}}));
  one("get_asset", Json::array({nul_mac}), "MAC with NUL", check([nul_mac](const Json& a) {
        EXPECT_EQ(a.value("mac", ""), nul_mac);
        EXPECT_EQ(a.value("name", ""), "other");
      }));
  const std::string long_notes(host == Host::kCall ? 50'000 : 1'000'000, 'n');
  one("save_asset",
      Json::array({"BA:D0:00:00:00:03", {{"name", "a" + std::string("\0", 1) + "b"},
                                          {"notes", long_notes},
                                          {"custom", {{"k", "v" + std::string("\0", 1) + "w"}}}}}),
      "fields with NUL and a long text", answer({{"ok", true}}));
  one("get_asset", Json::array({"BA:D0:00:00:00:03"}), "fields with NUL and a long text",
      check([long_notes](const Json& a) {
        EXPECT_EQ(a.value("name", ""), "a" + std::string("\0", 1) + "b");
        EXPECT_EQ(a.value("notes", ""), long_notes);
        EXPECT_EQ(a.value("custom", ""), "{\"k\": \"v\\u0000w\"}");
      }));
  one("inventory", Json::array({nul_net}), "network with NUL", answer(Json::array()));
  return out;
}

// The data every run starts from: one device of the known network, its asset
// and some events.
void seed() {
  scanengine::store::init_db();
  scanengine::store::save_inventory(kNet, {testing_support::camera_record("10.9.8.7", kSeedMac, "kamera")}, {});
  ASSERT_TRUE(scanengine::store::save_asset(kSeedMac, Json{{"name", "Ulaz"}, {"owner", "Ivo"}, {"cost", 1500}}));
  scanengine::store::add_event(kNet, "DEVICE_NEW", "INFO", "10.9.8.7", kSeedMac, "Novi uredaj");
  scanengine::store::add_event("10.1.1.0/24", "DEVICE_NEW", "INFO", "10.1.1.2", "", "Novi uredaj");
  scanengine::store::add_event(kNet, "DEVICE_OFFLINE", "WARNING", "10.9.8.7", kSeedMac, "Uredaj offline");
}

// What the store holds, as the bridge gives it.
Json stored(Api& api) {
  return {{"asset", api.get_asset(kSeedMac)},
          {"inventory", api.inventory(kNet)},
          {"device", api.device(kNet, kSeedMac)},
          {"events", api.events(kNet)},
          {"all_events", api.events(nullptr)}};
}

// A data directory of its own, a stand-in handler for addresses and an empty
// Wine prefix for the tool search.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANA_DATA_DIR", dir.path().c_str(), 1);
    // A stand-in for the desktop's handler that records its one argument.
    bin = dir.path() + "/bin";
    std::filesystem::create_directories(bin);
    const std::string got = dir.path() + "/xdg-open.args";
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" > " << got << ".tmp\nmv " << got << ".tmp "
                                     << got << "\n";
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("WINEPREFIX", (dir.path() + "/wine").c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path.c_str(), 1); }

  TempDir dir;
  std::string bin, old_path;
};

class BadArgs : public Sandbox, public ::testing::WithParamInterface<Host> {};

TEST_P(BadArgs, EveryMethodEveryKind) {
  seed();
  Json before;
  {
    Api api;
    before = stored(api);
  }
  ASSERT_EQ(before["inventory"].size(), 1u);
  ASSERT_EQ(before["events"].size(), 2u);

  Runner runner(GetParam(), dir.path(), bin);
  const auto cases = table(GetParam(), dir.path(), before["all_events"]);
  for (const auto& [c, kind] : cases) {
    const Outcome o = runner.call(c.method, c.args);
    verify(c, kind ? &*kind : nullptr, o);
    ASSERT_TRUE(runner.alive()) << "corvana serve ended at " << c.method << " " << c.label;
  }

  // The bridge still works and nothing stored before the table has changed.
  EXPECT_EQ(runner.ok_call("save_asset", Json::array({"BA:D0:00:00:00:09", {{"name", "Nakon"}}})),
            (Json{{"ok", true}}));
  EXPECT_EQ(runner.ok_call("get_asset", Json::array({"BA:D0:00:00:00:09"})).value("name", ""), "Nakon");
  EXPECT_EQ(runner.ok_call("get_asset", Json::array({kSeedMac})), before["asset"]);
  EXPECT_EQ(runner.ok_call("inventory", Json::array({kNet})), before["inventory"]);
  EXPECT_EQ(runner.ok_call("device", Json::array({kNet, kSeedMac})), before["device"]);
  EXPECT_EQ(runner.ok_call("events", Json::array({kNet})), before["events"]);
  EXPECT_EQ(runner.ok_call("events", Json::array({nullptr})), before["all_events"]);
  EXPECT_EQ(runner.ok_call("get_init", Json::array())["device_types"].size(), 29u);
  const Json progress = runner.ok_call("progress", Json::array());
  EXPECT_EQ(progress.value("running", true), false);  // no case started a scan
  EXPECT_EQ(progress.value("total", -1), 0);
  {
    Api api;
    EXPECT_EQ(stored(api)["asset"], before["asset"]);
    EXPECT_EQ(stored(api)["inventory"], before["inventory"]);
  }
  std::cout << "[ bad args ] " << host_name(GetParam()) << ": " << runner.calls << " calls\n";
}

INSTANTIATE_TEST_SUITE_P(Hosts, BadArgs, ::testing::Values(Host::kInProcess, Host::kCall, Host::kServe),
                         [](const ::testing::TestParamInfo<Host>& p) { return std::string(host_name(p.param)); });

// Empty options of any kind start a scan with every option on (here of the
// loopback address alone, inside the test's own network namespace).
TEST_F(Sandbox, EmptyOptionsOfAnyKindStartAScan) {
  Api api;
  for (const Json& options : {Json(false), Json::array()}) {
    EXPECT_EQ(api.call("start_scan", Json::array({"127.0.0.1/32", options})), (Json{{"ok", true}, {"total", 1}}))
        << options.dump();
    api.call("stop_scan", Json::array());
    EXPECT_FALSE(testing_support::wait_end(api.engine, 30).running) << options.dump();
  }
}

}  // namespace
}  // namespace corvana::app
