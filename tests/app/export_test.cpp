/*
 * Tests the two export forms and the places they reach. `export_json` gives indented JSON with a
 * chosen line end. `export_csv` gives a semicolon-separated form with a byte-order mark and CRLF
 * rows; it quotes cells, defuses formulas and writes control and bidirectional characters as
 * escapes. Other tests check `kept_export_name` for saved file names and run the program's `call
 * export` end to end on an inventory stored in a temporary data folder, comparing files byte for
 * byte. `ServeHost` must refuse an exports folder that is a link, writable by others or owned by
 * another user. The private-MAC mark is checked in both forms.
 */
#include <gtest/gtest.h>

#include "support/paths.hpp"
#include "app/export.hpp"
#include "scanengine/inventory_entry.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/serve.hpp"
#include "support/run.hpp"
#endif

namespace corvana::app {
namespace {

// Fills every column key the CSV form reads, with empty text as the default. `owner` is null, and
// the expected rows show a null cell written empty.
Json row(const std::string& ip, bool online, const std::string& hostname, const std::string& details) {
  Json r = Json::object();
  for (const char* k : {"ip", "mac", "hostname", "vendor", "type"}) r[k] = "";
  r["ip"] = ip;
  r["hostname"] = hostname;
  r["type"] = "Unknown";
  r["confidence"] = 15;
  r["online"] = online;
  r["owner"] = nullptr;
  r["location"] = "";
  r["status"] = "";
  r["warranty_until"] = "";
  r["ports_str"] = "80/HTTP";
  r["details"] = details;
  return r;
}

TEST(Export, JsonForm) {
  // An empty list prints as [] on the same line as its key, with two-space indents and no trailing
  // line end.
  EXPECT_EQ(export_json("10.0.0.0/24", Json::array()), "{\n  \"network\": \"10.0.0.0/24\",\n  \"devices\": []\n}");
  Json rows = Json::array({Json{{"ip", "10.0.0.2"}, {"ports", Json::array({22, 80})}, {"custom", Json::object()},
                                {"name", "\xc5\xbd" "ica"}, {"online", false}}});
  // Keys keep the order they were given in, not sorted; bytes outside ASCII are written as they
  // are, and an empty object prints as {}.
  EXPECT_EQ(export_json("n", rows),
            "{\n  \"network\": \"n\",\n  \"devices\": [\n    {\n      \"ip\": \"10.0.0.2\",\n      \"ports\": [\n"
            "        22,\n        80\n      ],\n      \"custom\": {},\n      \"name\": \"\xc5\xbd" "ica\",\n"
            "      \"online\": false\n    }\n  ]\n}");
  // The third argument replaces every line end, here with CRLF.
  EXPECT_EQ(export_json("n", Json::array(), "\r\n"), "{\r\n  \"network\": \"n\",\r\n  \"devices\": []\r\n}");
}

TEST(Export, CsvFormQuotingAndFormulas) {
  const std::string head =
      "\xEF\xBB\xBFIP;MAC;Ime;Proizvodac;Tip;Pouzdanost;Online;Vlasnik;Lokacija;Status;Garancija;Portovi;Detalji;Privatna MAC\r\n";
  EXPECT_EQ(export_csv(Json::array()), head);
  const Json rows = Json::array({row("10.0.0.2", true, "\xc4\x8d" "vor", "a;b"),
                                 row("10.0.0.3", false, "say \"hi\"", "two\nlines"),
                                 row("10.0.0.4", true, "=HYPERLINK(\"x\")", "-1+2"),
                                 row("10.0.0.5", true, "@sum", "\tx")});
  // Traced: "a;b" holds the separator, so it is quoted. Inner quotes are doubled. A line end stays
  // inside quotes. A leading =, -, @ or tab gets a ' prefix, inside the quotes when the cell is
  // quoted. Online true gives da and false gives ne. The last cell is empty because `row` sets no
  // private mark.
  EXPECT_EQ(export_csv(rows),
            head + "10.0.0.2;;\xc4\x8d" "vor;;Unknown;15;da;;;;;80/HTTP;\"a;b\";\r\n"
                   "10.0.0.3;;\"say \"\"hi\"\"\";;Unknown;15;ne;;;;;80/HTTP;\"two\nlines\";\r\n"
                   "10.0.0.4;;\"'=HYPERLINK(\"\"x\"\")\";;Unknown;15;da;;;;;80/HTTP;'-1+2;\r\n"
                   "10.0.0.5;;'@sum;;Unknown;15;da;;;;;80/HTTP;'\tx;\r\n");
}

TEST(Export, CsvDefusesFormulasAfterBlanksAndQuotesCommas) {
  const std::string head =
      "\xEF\xBB\xBFIP;MAC;Ime;Proizvodac;Tip;Pouzdanost;Online;Vlasnik;Lokacija;Status;Garancija;Portovi;Detalji;Privatna MAC\r\n";
  struct Case {
    const char* name;
    const char* cell;  // as written, in the Ime column
  };
  // Blanks before =, +, - or @ do not stop the ' prefix, and a lone tab is prefixed too, while two
  // spaces alone are not. CR or LF forces quotes around the prefixed text. A comma forces quotes
  // even though the separator is ';'.
  const std::vector<Case> cases = {
      {"=1+1", "'=1+1"},
      {"  =cmd|' /C calc'!A0", "'  =cmd|' /C calc'!A0"},
      {"\t=1", "'\t=1"},
      {"\t", "'\t"},
      {"\r=1", "\"'\r=1\""},
      {"\n@SUM(A1)", "\"'\n@SUM(A1)\""},
      {" +1", "' +1"},
      {" - x", "' - x"},
      {"a,b", "\"a,b\""},
      {"=a,b", "\"'=a,b\""},
      {"kamera 1", "kamera 1"},
      {"a=b", "a=b"},
      {"  ", "  "},
  };
  for (const Case& c : cases) {
    const Json rows = Json::array({row("10.0.0.2", true, c.name, "")});
    // Each name lands in the third column (Ime).
    EXPECT_EQ(export_csv(rows), head + "10.0.0.2;;" + c.cell + ";;Unknown;15;da;;;;;80/HTTP;;\r\n") << c.name;
  }
}

// A device name from the network that would retitle and clear the terminal
// of whoever prints the file, and turn the rest of its line around: the
// controls are written as escapes, every other byte stays (line ends and tabs
// too, which the quoting rule carries).
TEST(Export, CsvShowsControlsAndBidiOverridesAsEscapes) {
  const std::string head =
      "\xEF\xBB\xBFIP;MAC;Ime;Proizvodac;Tip;Pouzdanost;Online;Vlasnik;Lokacija;Status;Garancija;Portovi;Detalji;Privatna MAC\r\n";
  Json r = row("10.0.0.2", true, "cam\x1b]0;owned\x07\x1b[2J\xe2\x80\xae" "gpj.exe",
               "v1\xc2\x9b" "2J\tx\r\ny \xe2\x81\xa6\xd8\x9c\xe2\x80\x8f \xc4\x8d");
  // After escaping, this cell starts with a backslash, so it gets neither a formula prefix nor
  // quotes.
  r["vendor"] = "\x7f\x1b[31mVendor";
  r["owner"] = "\xe2\x80\x8e\xe2\x80\xaa\xe2\x81\xa9";
  EXPECT_EQ(export_csv(Json::array({r})),
            head +
                "10.0.0.2;;\"cam\\x1B]0;owned\\x07\\x1B[2J\\u202Egpj.exe\";\\x7F\\x1B[31mVendor;Unknown;15;da;"
                "\\u200E\\u202A\\u2069;;;;80/HTTP;\"v1\\u009B2J\tx\r\ny \\u2066\\u061C\\u200F \xc4\x8d\";\r\n");
}

}  // namespace
}  // namespace corvana::app

#include "scanengine/records.hpp"
#include "scanengine/store/store.hpp"
#include "support/records.hpp"
#include "support/run.hpp"

namespace corvana::app {
namespace {

// The serve mode's kept name: the network and the time in it, and nothing of
// the network or the format can lead out of the folder.
TEST(Export, KeptNameHoldsNetworkAndTimeAndStaysInItsFolder) {
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so these fields give the stamp `t`.
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 16;
  when.tm_hour = 7;
  when.tm_min = 4;
  when.tm_sec = 9;
  const std::string t = "20261216-070409";
  // Longer than the name may carry: only its first 64 characters are kept.
  const std::string long_net(300, 'x');
  const struct {
    std::string network, proposed, expect;
  } cases[] = {
      {"10.77.0.0/24", "corvana.csv", "corvana-10.77.0.0_24-" + t + ".csv"},
      {"10.77.0.0/255.255.255.0", "corvana.json", "corvana-10.77.0.0_255.255.255.0-" + t + ".json"},
      {"fe80::1/64", "corvana.csv", "corvana-fe80__1_64-" + t + ".csv"},
      {"../../etc/passwd", "corvana.csv", "corvana-.._.._etc_passwd-" + t + ".csv"},
      {std::string("a\\b\0c d\xc5\xbe", 9), "corvana.csv", "corvana-a_b_c_d__-" + t + ".csv"},
      {"", "corvana.csv", "corvana-" + t + ".csv"},
      {long_net, "corvana.csv", "corvana-" + std::string(64, 'x') + "-" + t + ".csv"},
      {"10.0.0.0/8", "corvana.../../x", "corvana-10.0.0.0_8-" + t + "..._.._x"},
      {"10.0.0.0/8", "corvana.JSON", "corvana-10.0.0.0_8-" + t + ".JSON"},
      {"10.0.0.0/8", "..", "export-10.0.0.0_8-" + t + ".."},
  };
  for (const auto& c : cases) {
    const std::string name = kept_export_name(c.network, c.proposed, when);
    EXPECT_EQ(name, c.expect) << c.network.substr(0, 40) << " " << c.proposed;
    // Checked for every case: no separator survives, and the name is never "..".
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(name, "..");
  }
}

using testing_support::camera_record;
using testing_support::read_file;
using testing_support::TempDir;

#ifndef _WIN32  // starts the program, which the Windows tests do from the Linux side
using testing_support::run;

TEST(ExportCall, StoredNetworkToFilesByteForByte) {
  TempDir dir;
  testing_support::set_env("CORVANA_DATA_DIR", dir.str());
  scanengine::store::init_db();
  const std::string net = "10.9.0.0/24";
  // The first record's name holds a formula and its details hold the separator, a quote and a line
  // end, so the file below shows defusing and quoting through the whole command.
  scanengine::store::save_inventory(net, {camera_record("10.9.0.10", "AA:00:00:00:00:10", "=cmd|'/c calc'!A1", "a;b \"q\"\nx"),
                                          camera_record("10.9.0.2", "AA:00:00:00:00:02", "kamera-\xc4\x8d", "")},
                                    {});
  // Mark one offline by saving a scan that did not see it.
  scanengine::store::save_inventory(net, {camera_record("10.9.0.2", "AA:00:00:00:00:02", "kamera-\xc4\x8d", "")},
                                    {"AA:00:00:00:00:10"});
  // The expected CSV shows the owner as Vlasnik and site and rack joined as "HQ / R2" in Lokacija.
  ASSERT_TRUE(scanengine::store::save_asset("AA:00:00:00:00:02", Json{{"owner", "Ivo"}, {"site", "HQ"}, {"rack", "R2"}}));
  const std::string env_dir = dir.str();
  auto call_export = [&](const std::string& network, const std::string& fmt, const std::string& file) {
    // Network and format are passed as JSON texts, and the data folder is set in the child's
    // environment.
    return run({testing_support::binary_path(), "call", "export", Json(network).dump(), Json(fmt).dump(), "--save-as", file},
               {{"CORVANA_DATA_DIR", env_dir}});
  };
  const std::string csv_path = dir.str() + "/out.csv";
  auto r = call_export(net, "csv", csv_path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out), (Json{{"ok", true}, {"path", csv_path}}));
  // Rows are in numeric address order (.2 before .10), and the device that is no longer seen is
  // "ne". Both MACs begin with AA, whose locally administered bit is set, so the last cell is
  // "da".
  EXPECT_EQ(read_file(csv_path),
            "\xEF\xBB\xBFIP;MAC;Ime;Proizvodac;Tip;Pouzdanost;Online;Vlasnik;Lokacija;Status;Garancija;Portovi;Detalji;Privatna MAC\r\n"
            "10.9.0.2;AA:00:00:00:00:02;kamera-\xc4\x8d;Dahua;IP Camera;65;da;Ivo;HQ / R2;;;80/HTTP;;da\r\n"
            "10.9.0.10;AA:00:00:00:00:10;'=cmd|'/c calc'!A1;Dahua;IP Camera;65;ne;;;;;80/HTTP;\"a;b \"\"q\"\"\nx\";da\r\n");
  // "JSON" in capitals proposes corvana.JSON but writes the CSV form.
  const std::string upper_path = dir.str() + "/out.JSON";
  // The format is compared by case: "JSON" is not "json", so CSV bytes are written.
  ASSERT_EQ(call_export(net, "JSON", upper_path).status, 0);
  EXPECT_EQ(read_file(upper_path), read_file(csv_path));
  const std::string json_path = dir.str() + "/out.json";
  ASSERT_EQ(call_export(net, "json", json_path).status, 0);
  const std::string json = read_file(json_path);
  EXPECT_EQ(json.substr(0, 45), "{\n  \"network\": \"10.9.0.0/24\",\n  \"devices\": [\n");
  // The last byte is '}', so the JSON file has no trailing line end.
  EXPECT_EQ(json.back(), '}');
  EXPECT_NE(json.find("\"hostname\": \"kamera-\xc4\x8d\""), std::string::npos);
  const Json doc = Json::parse(json);
  ASSERT_EQ(doc["devices"].size(), 2u);
  EXPECT_EQ(doc["devices"][0]["ip"], "10.9.0.2");
  EXPECT_EQ(doc["devices"][1]["online"], false);
  EXPECT_EQ(doc["devices"][0]["private_mac"], true);
  EXPECT_EQ(json.find("_codes"), std::string::npos);  // the pages' codes stay out of the file
  // Writing the parsed devices again gives the same bytes, so the file is exactly `export_json`'s
  // form, in its key order.
  EXPECT_EQ(export_json(net, doc["devices"]), json);
  // An empty network: [] and the header row alone.
  ASSERT_EQ(call_export("10.99.0.0/24", "json", json_path).status, 0);
  EXPECT_EQ(read_file(json_path), "{\n  \"network\": \"10.99.0.0/24\",\n  \"devices\": []\n}");
  // Cancelled (no --save-as): ok false alone; an unwritable path: ok false with the system's text.
  r = run({testing_support::binary_path(), "call", "export", Json(net).dump(), "\"csv\""}, {{"CORVANA_DATA_DIR", env_dir}});
  // Only stdout is checked here; the answer is one compact line.
  EXPECT_EQ(r.out, "{\"ok\":false}\n");
  r = call_export(net, "csv", dir.str() + "/no/such/folder/x.csv");
  const Json failed = Json::parse(r.out);
  EXPECT_EQ(failed["ok"], false);
  // The error holds the system's text for the missing folder.
  EXPECT_NE(failed["error"].get<std::string>().find("No such file"), std::string::npos);
}

// The inventory with its assets, as the page asks for it: the device columns
// of the plain form, then every asset field and one column per custom field;
// "only" keeps the rows the list shows, in either kind. The plain forms are
// the same bytes with the options as without them.
TEST(ExportCall, InventoryWithAssetsByteForByte) {
  TempDir dir;
  testing_support::set_env("CORVANA_DATA_DIR", dir.str());
  scanengine::store::init_db();
  const std::string net = "10.9.0.0/24";
  scanengine::store::save_inventory(net, {camera_record("10.9.0.10", "AA:00:00:00:00:10", "ulaz"),
                                          camera_record("10.9.0.2", "AA:00:00:00:00:02", "kamera-\xc4\x8d"),
                                          camera_record("10.9.0.3", "AA:00:00:00:00:03", "bez imovine")},
                                    {});
  // Device .2 gets every asset field and two custom fields. Device .10 gets only a cost and custom
  // fields, one of them a key beginning with '@' with a number as its value.
  ASSERT_TRUE(scanengine::store::save_asset(
      "AA:00:00:00:00:02",
      Json{{"name", "Kamera dvori\xc5\xa1te"}, {"owner", "Ivo"}, {"department", "IT"}, {"site", "HQ"}, {"room", "2.14"},
           {"rack", "R2"}, {"serial", "SN-4711"}, {"model", "IPC-HDW"}, {"warranty_until", "2027-12-31"},
           {"purchase_date", "2024-03-01"}, {"cost", "1250.50"}, {"status", "active"}, {"type_override", "NVR"},
           {"notes", "=1+1; \"hladno\"\nkut"}, {"custom", {{"Inventarni broj", "INV-7"}, {"Napajanje", "PoE"}}}}));
  ASSERT_TRUE(scanengine::store::save_asset(
      "AA:00:00:00:00:10", Json{{"cost", "99"}, {"custom", {{"Napajanje", "230 V"}, {"@kat", 2}}}}));
  // The store sets the update stamps, so they are read back for the expected rows.
  const std::string updated_2 = *scanengine::store::get_asset("AA:00:00:00:00:02")->updated;
  const std::string updated_10 = *scanengine::store::get_asset("AA:00:00:00:00:10")->updated;
  const std::string env_dir = dir.str();
  auto call_export = [&](const std::string& fmt, const Json& options, const std::string& file) {
    return run({testing_support::binary_path(), "call", "export", Json(net).dump(), Json(fmt).dump(), options.dump(),
                "--save-as", file},
               {{"CORVANA_DATA_DIR", env_dir}});
  };
  // Plain columns, then the asset fields, then one column per custom key. The '@kat' header cell
  // is defused like any other cell.
  const std::string head =
      "\xEF\xBB\xBFIP;MAC;Ime;Proizvodac;Tip;Pouzdanost;Online;Vlasnik;Lokacija;Status;Garancija;Portovi;Detalji;Privatna MAC;"
      "Naziv;Odjel;Objekt;Prostorija;Ormar;Serijski broj;Model;Datum kupnje;Cijena;Tip (rucno);Biljeske;Azurirano;"
      "Inventarni broj;Napajanje;'@kat\r\n";
  // The type override replaces Tip. Site, room and rack join into Lokacija. The cost is written
  // with a decimal comma and so is quoted. The notes are defused and quoted for their ';', quotes
  // and line end.
  const std::string row_2 =
      "10.9.0.2;AA:00:00:00:00:02;kamera-\xc4\x8d;Dahua;NVR;65;da;Ivo;HQ / 2.14 / R2;active;2027-12-31;80/HTTP;;da;"
      "Kamera dvori\xc5\xa1te;IT;HQ;2.14;R2;SN-4711;IPC-HDW;2024-03-01;\"1250,50\";NVR;\"'=1+1; \"\"hladno\"\"\nkut\";" +
      updated_2 + ";INV-7;PoE;\r\n";
  // No asset: every asset and custom cell is empty.
  const std::string row_3 = "10.9.0.3;AA:00:00:00:00:03;bez imovine;Dahua;IP Camera;65;da;;;;;80/HTTP;;da;;;;;;;;;;;;;;;\r\n";
  // The cost 99 needs no quotes, and the custom number 2 is written as 2.
  const std::string row_10 = "10.9.0.10;AA:00:00:00:00:10;ulaz;Dahua;IP Camera;65;da;;;;;80/HTTP;;da;;;;;;;;;99;;;" +
                             updated_10 + ";;230 V;2\r\n";
  const std::string csv = dir.str() + "/assets.csv", json = dir.str() + "/assets.json", plain = dir.str() + "/plain.csv";
  auto r = call_export("csv", {{"kind", "assets"}}, csv);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(csv), head + row_2 + row_3 + row_10);
  // What the list shows: the keys of its rows, in either kind.
  ASSERT_EQ(call_export("csv", {{"kind", "assets"}, {"only", {"AA:00:00:00:00:10", "AA:00:00:00:00:02"}}}, csv).status, 0);
  // Rows follow the inventory's order, not the list's order (.10 was listed first).
  EXPECT_EQ(read_file(csv), head + row_2 + row_10);
  ASSERT_EQ(call_export("csv", {{"kind", "assets"}, {"only", Json::array()}}, csv).status, 0);
  // With no rows there are no custom columns either, so the header ends at Azurirano.
  EXPECT_EQ(read_file(csv), "\xEF\xBB\xBFIP;MAC;Ime;Proizvodac;Tip;Pouzdanost;Online;Vlasnik;Lokacija;Status;Garancija;Portovi;"
                            "Detalji;Privatna MAC;Naziv;Odjel;Objekt;Prostorija;Ormar;Serijski broj;Model;Datum kupnje;"
                            "Cijena;Tip (rucno);Biljeske;Azurirano\r\n");
  ASSERT_EQ(run({testing_support::binary_path(), "call", "export", Json(net).dump(), "\"csv\"", "--save-as", plain},
                {{"CORVANA_DATA_DIR", env_dir}}).status, 0);
  ASSERT_EQ(call_export("csv", {{"kind", "inventory"}}, csv).status, 0);
  // The kind "inventory" gives the same bytes as no options at all.
  EXPECT_EQ(read_file(csv), read_file(plain));
  ASSERT_EQ(call_export("csv", {{"only", {"AA:00:00:00:00:03"}}}, csv).status, 0);
  const std::string all = read_file(plain);
  // The offset just past the header's CRLF; the plain row ends at the private-mark cell with no
  // asset columns.
  const size_t first_row = all.find("\r\n") + 2;
  EXPECT_EQ(read_file(csv), all.substr(0, first_row) + "10.9.0.3;AA:00:00:00:00:03;bez imovine;Dahua;IP Camera;65;da;;;;;80/HTTP;;da\r\n");
  // The JSON form: each device as the plain form has it, its asset last.
  r = call_export("json", {{"kind", "assets"}}, json);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = read_file(json);
  const Json doc = Json::parse(text);
  EXPECT_EQ(export_json(net, doc["devices"]), text);
  ASSERT_EQ(doc["devices"].size(), 3u);
  const Json& first = doc["devices"][0];
  // The asset key comes last in each device object.
  EXPECT_EQ(std::prev(first.end()).key(), "asset");
  EXPECT_EQ(first["asset"], (Json{{"name", "Kamera dvori\xc5\xa1te"}, {"owner", "Ivo"}, {"department", "IT"}, {"site", "HQ"},
                                  {"room", "2.14"}, {"rack", "R2"}, {"serial", "SN-4711"}, {"model", "IPC-HDW"},
                                  {"warranty_until", "2027-12-31"}, {"purchase_date", "2024-03-01"}, {"cost", "1250.50"},
                                  {"status", "active"}, {"type_override", "NVR"}, {"notes", "=1+1; \"hladno\"\nkut"},
                                  {"custom", {{"Inventarni broj", "INV-7"}, {"Napajanje", "PoE"}}}, {"updated", updated_2}}));
  // A device without an asset gets an empty object.
  EXPECT_EQ(doc["devices"][1]["asset"], Json::object());
  // A numeric custom value stays a number in JSON.
  EXPECT_EQ(doc["devices"][2]["asset"]["custom"], (Json{{"Napajanje", "230 V"}, {"@kat", 2}}));
  EXPECT_NE(text.find("\"serial\": \"SN-4711\""), std::string::npos);
  EXPECT_EQ(text.find("_codes"), std::string::npos);
  // Options that name nothing the export knows fail the call and write nothing.
  const struct {
    Json options;
    const char* says;
  } bad[] = {{"assets", "the options are not a map"},
             {Json{{"kind", "imovina"}}, "unknown kind \"imovina\""},
             {Json{{"kind", 1}}, "unknown kind 1"},
             {Json{{"only", "AA:00:00:00:00:02"}}, "not a list of device keys"},
             {Json{{"only", {1}}}, "not a list of device keys"}};
  // Each bad option must give exit status 1, say what was wrong on stderr, and create no file.
  for (const auto& b : bad) {
    const std::string never = dir.str() + "/never.csv";
    r = call_export("csv", b.options, never);
    EXPECT_EQ(r.status, 1) << b.options.dump();
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(never)) << b.options.dump();
  }
}
#endif

#ifndef _WIN32
// exports/ in the data folder: a link planted there (to a folder or
// dangling) or a folder that another user may write or owns is refused, and
// nothing is written through it; a new one is private.
TEST(ExportFolder, ALinkedOrSharedExportsFolderIsRefused) {
  namespace fs = std::filesystem;
  using testing_support::TempDir;
  struct Case {
    const char* name;
    const char* reason;
  };
  // Both kinds of link report "Not a directory", so the link itself is judged, not its target.
  const Case cases[] = {{"link to a folder", "Not a directory"},
                        {"dangling link", "Not a directory"},
                        {"other-writable", "can be written by other users (mode 0777)"},
                        {"another user's", "belongs to another user (uid 65534)"}};
  for (const Case& c : cases) {
    TempDir data, outside;
    const fs::path exports = data.path() / "exports", nowhere = outside.path() / "nowhere";
    const std::string which = c.name;
    if (which == "link to a folder") fs::create_directory_symlink(outside.path(), exports);
    if (which == "dangling link") fs::create_directory_symlink(nowhere, exports);
    if (which == "other-writable") {
      fs::create_directory(exports);
      ::chmod(exports.c_str(), 0777);
    }
    if (which == "another user's") {
      fs::create_directory(exports);
      // chown to another uid needs privilege; without it this ASSERT stops the test.
      ASSERT_EQ(::chown(exports.c_str(), 65534, 65534), 0);
    }
    app::ServeHost host(data.str());
    // Both the kept-name path and the save dialog must throw DialogError with the reason.
    for (int dialog = 0; dialog < 2; ++dialog) {
      try {
        if (dialog) host.save_dialog("corvana.csv", {});
        else host.export_path("10.0.0.0/24", "corvana.csv", {});
        ADD_FAILURE() << c.name << ": accepted";
      } catch (const app::DialogError& e) {
        EXPECT_NE(e.description.find(c.reason), std::string::npos) << c.name << ": " << e.description;
      }
    }
    // Nothing was written through a link into the folder outside.
    EXPECT_TRUE(fs::is_empty(outside.path())) << c.name;
  }
  TempDir data;
  app::ServeHost host(data.str());
  // In a fresh data folder the exports folder is created. lstat checks the folder itself, which
  // must have mode 0700.
  ASSERT_TRUE(host.export_path("10.0.0.0/24", "corvana.csv", {}));
  struct stat st{};
  ASSERT_EQ(::lstat((data.path() / "exports").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}
#endif

// The private mark: its own last column and key, true for a locally
// administered MAC, false for a universal one and for none.
TEST(Export, PrivateMacMarkInBothForms) {
  struct Case {
    const char* mac;
    bool private_mac;
    const char* cell;
  };
  // 02 and DA have the locally administered bit (0x02 of the first octet) set. B8 has it clear. 01
  // is a multicast address with that bit clear, so it is false. An empty MAC is false.
  const Case cases[] = {{"02:11:22:33:44:55", true, "da"}, {"DA:A1:19:00:00:01", true, "da"},
                        {"B8:27:EB:00:00:01", false, "ne"}, {"01:00:5E:00:00:01", false, "ne"}, {"", false, "ne"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    scanengine::InventoryEntry e;
    e.ip = "10.0.0.2";
    e.mac = c.mac;
    const Json rows = Json::array({e.to_json()});
    // `to_json` puts details_codes last, yet in the CSV form the mark is the last cell.
    EXPECT_EQ(std::prev(rows[0].end()).key(), "details_codes");
    EXPECT_EQ(rows[0]["private_mac"], c.private_mac);
    const std::string csv = export_csv(rows);
    // The last four bytes are the mark's cell and the CRLF.
    EXPECT_EQ(csv.substr(csv.size() - 4), std::string(c.cell) + "\r\n");
    EXPECT_EQ(Json::parse(export_json("n", rows))["devices"][0]["private_mac"], c.private_mac);
  }
}

}  // namespace
}  // namespace corvana::app
