/*
 * Checks the two directions between the program's fixed texts and their codes. code_of()
 * recognises a text and fixed_text() rebuilds exactly that text from the code and arguments.
 * details_codes() splits a details string into plain parts and coded parts that join back into the
 * original. Every mDNS label, and every code of fixed_texts(), must also have its entry in the web
 * page's web/js/systext.js.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "discovery/mdns.hpp"
#include "support/paths.hpp"
#include "util/coded_text.hpp"

namespace corvana {
namespace {

TEST(CodedText, TheProgramsTextsGiveTheirCodesBack) {
  struct Case {
    const char* text;
    std::optional<CodedText> expect;
  };
  // A recognised text must come back byte for byte from its code, including the trailing space in
  // the offline case, which gives an empty second argument.
  const Case cases[] = {
      {"Nema dovoljno dokaza", CodedText{"verdict.none", {}}},
      {"Hikvision SADP odgovor", CodedText{"rule.sadp", {}}},
      {"Mobilni vendor (Xiaomi), malo portova", CodedText{"rule.phone_vendor", {"Xiaomi"}}},
      {"Hostname: a (b) -> c", CodedText{"verdict.hostname", {"a (b) -> c"}}},
      {"SSH (OpenSSH 8.9p1)", CodedText{"rule.ssh_version", {"8.9p1"}}},
      {"SSH", CodedText{"rule.ssh_plain", {}}},
      {"Novi uredaj: 10.0.0.5 Windows PC / Server", CodedText{"event.new", {"10.0.0.5", "Windows PC / Server"}}},
      {"Nestao: 10.0.0.5 ", CodedText{"event.offline", {"10.0.0.5", ""}}},
      {"IP promijenjen: 10.0.0.5 -> 10.0.0.6", CodedText{"event.ip_changed", {"10.0.0.5", "10.0.0.6"}}},
      {"Hikvision SADP nije pronaden", CodedText{"error.tool_missing", {"Hikvision SADP"}}},
      {"Novi uredaj na mrezi: 10.0.0.5 AA:BB:CC:00:00:05 IP Camera",
       CodedText{"alert.new_device", {"10.0.0.5 AA:BB:CC:00:00:05 IP Camera"}}},
      {"Adresa 10.0.0.5: MAC AA:BB:CC:00:00:05 -> AA:BB:CC:00:00:06",
       CodedText{"alert.conflict", {"10.0.0.5", "AA:BB:CC:00:00:05", "AA:BB:CC:00:00:06"}}},
      {"Tip promijenjen na 10.0.0.5: Unknown -> IP Camera", CodedText{"alert.type_change", {"10.0.0.5", "Unknown", "IP Camera"}}},
      // The conflict's note and its event: the note is not taken for the event.
      {"IP konflikt: adresu 10.0.0.5 koriste AA:00:00:00:00:05, AA:00:00:00:00:06.",
       CodedText{"commission.conflict", {"10.0.0.5", "AA:00:00:00:00:05, AA:00:00:00:00:06"}}},
      {"IP konflikt: 10.0.0.5 AA:00:00:00:00:05, AA:00:00:00:00:06",
       CodedText{"event.ip_conflict", {"10.0.0.5", "AA:00:00:00:00:05, AA:00:00:00:00:06"}}},
      {"Ista MAC adresa i na: 10.0.0.7 (ocekivano za usmjerivac, NAS ili pristupnu tocku).",
       CodedText{"commission.shared_expected", {"10.0.0.7"}}},
      // Not the program's: nearly one of its texts, a label of the details
      // alone, or anything else.
      {"Nema dovoljno dokaza.", std::nullopt},
      {"Pisac", std::nullopt},
      {"", std::nullopt},
      {"Permission denied", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(code_of(c.text), c.expect);
    // The round trip is tested only for texts that code_of() recognised; the nullopt cases have
    // nothing to rebuild.
    if (c.expect) {
      EXPECT_EQ(fixed_text(c.expect->code, c.expect->args), c.text);
    }
  }
  // Text that is not the program's gives a null Json, not an object without a code.
  EXPECT_EQ(code_json("Permission denied"), Json());
  EXPECT_EQ(code_json("Port 8123 (HA)"), (Json{{"code", "rule.ha_port"}, {"args", Json::array()}}));
  // An unknown code makes fixed_text() throw std::logic_error instead of returning text.
  EXPECT_THROW(fixed_text("no.such.code"), std::logic_error);
}

TEST(CodedText, DetailsKeepTheDevicesTextsAndCodeTheProgramsWords) {
  // Builds one coded part of the details: its code, its arguments and the exact text it covers.
  const auto part = [](const char* code, std::vector<std::string> args, const char* text) {
    return Json{{"code", code}, {"args", std::move(args)}, {"text", text}};
  };
  struct Case {
    const char* details;
    Json parts;
  };
  const Case cases[] = {
      {"", Json::array()},
      {"nginx/1.22.1", Json::array({"nginx/1.22.1"})},
      {"mDNS Pisac MF640C Series", Json::array({"mDNS ", part("mdns.printer", {}, "Pisac"), " MF640C Series"})},
      {"mDNS Pisac", Json::array({"mDNS ", part("mdns.printer", {}, "Pisac")})},
      // The longer label wins; a label that only begins the word is none.
      {"mDNS Home Assistant", Json::array({"mDNS ", part("mdns.home_assistant", {}, "Home Assistant")})},
      {"mDNS Pisaci", Json::array({"mDNS Pisaci"})},
      {"mDNS Linux / SSH   RTSP   SADP M V1 maska 255.0.0.0 gw 10.0.0.1 inicijalizirana",
       Json::array({"mDNS ", part("mdns.ssh", {}, "Linux / SSH"), "   RTSP   SADP M V1 ",
                    part("camera.mask", {"255.0.0.0"}, "maska 255.0.0.0"), " gw 10.0.0.1 ",
                    part("camera.initialised", {}, "inicijalizirana")})},
      // A device's own words stay its own outside the camera summaries.
      {"Pisac maska inicijalizirana", Json::array({"Pisac maska inicijalizirana"})},
      {"Dahua X \xE2\x9A\xA0 NEINICIJALIZIRANA",
       Json::array({"Dahua X ", part("camera.uninitialised", {}, "\xE2\x9A\xA0 NEINICIJALIZIRANA")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.details);
    // Parts are either plain strings, copied from the details, or objects from part() for
    // recognised labels.
    const Json parts = details_codes(c.details);
    EXPECT_EQ(parts, c.parts);
    std::string joined;
    // Joining every part's text must give back the details exactly, so the split can neither drop
    // nor change a character.
    for (const Json& p : parts) joined += p.is_string() ? p.get<std::string>() : p["text"].get<std::string>();
    EXPECT_EQ(joined, c.details);
  }
}

// Every label the mDNS discovery gives has its code, and the page has an
// English form for every code.
TEST(CodedText, EveryCodeHasItsPageForm) {
  // Each label, put after "mDNS ", must split into exactly two parts: the plain prefix and the
  // coded label covering the whole label.
  for (const auto& row : discovery::MDNS_MAP) {
    const Json parts = details_codes(std::string("mDNS ") + row.label);
    ASSERT_EQ(parts.size(), 2u) << row.label;
    EXPECT_EQ(parts[1]["text"], row.label);
  }
  // If the file cannot be opened, the page text is empty and every code below fails.
  std::ifstream in(testing_support::source_dir() + "/web/js/systext.js");
  std::ostringstream page;
  page << in.rdbuf();
  // The search is for the exact form 'code': ', so an entry written with other quoting or spacing
  // is not found.
  for (const auto& [code, tmpl] : fixed_texts())
    EXPECT_NE(page.str().find("'" + code + "': '"), std::string::npos) << code << " (" << tmpl << ")";
}

}  // namespace
}  // namespace corvana
