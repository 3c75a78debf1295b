/*
 * Pins the classifier's verdicts: each context of vendor, ports, host name and free text goes
 * through classify, and the type, confidence and evidence lines must match exactly, in order. The
 * rows also record how votes combine: the strongest type wins, a tie goes to the type whose first
 * vote came earlier, confidence is capped at 99, and low scores come out as Unknown with an extra
 * note line. A second test looks one level down, at the raw votes _mk returns for a normalised
 * context and at the size of RULE_TYPES.
 */
#include <gtest/gtest.h>

#include "classify/classify.hpp"

namespace corvana::classify {
namespace {

using Lines = std::vector<std::string>;

// One row: a name for SCOPED_TRACE, the input context and the whole expected Verdict, built by
// brace initialisation in field order.
struct VerdictCase {
  const char* name;
  ClassifyContext ctx;
  Verdict expect;
};

// Worked cases from the rows: the host name is lower-cased in its evidence line while the vendor
// keeps its case; a vendor that casts no vote gives confidence 0 and only the vendor line; scores
// of 15 and 20 come out as Unknown with a trailing note, while exactly 25 keeps its type, so the
// cut lies between them; a port listed twice counts once, which keeps the 3389 row at 70.
TEST(Classify, WorkedVerdictsAndEdgeCases) {
  const VerdictCase cases[] = {
      {"nothing", {"", {}, "", " scan"}, {"Unknown", 0, {"Nema dovoljno dokaza"}}},
      {"empty context", {}, {"Unknown", 0, {"Nema dovoljno dokaza"}}},
      {"vendor only, host name not shown", {"Intel", {}, "PC-7", ""}, {"Unknown", 0, {"MAC vendor: Intel"}}},
      {"web only is shown as unknown",
       {"TP-Link", {80}, "Router.lan", ""},
       {"Unknown", 15, {"HTTP servis", "MAC vendor: TP-Link", "Hostname: router.lan", "(nisko: prikazano kao Unknown)"}}},
      {"camera capped at 99",
       {"Hikvision", {80, 554, 8000}, "", "RTSP scan sadp"},
       {"IP Camera", 99,
        {"MAC vendor: Hikvision", "Hikvision SADP odgovor", "RTSP servis aktivan (554)",
         "Kamera port (554/8000/37777)"}}},
      {"tie goes to the earlier first vote", {"", {1433, 5432}, "", ""}, {"Database (MSSQL)", 50, {"Port 1433 (MS SQL)"}}},
      {"camera before mysql on a tie",
       {"", {554, 3306}, "", "RTSP"},
       {"IP Camera", 50, {"RTSP servis aktivan (554)", "Kamera port (554/8000/37777)"}}},
      {"shelly", {"Shelly", {80}, "", "Shelly Plus1"}, {"IoT Device", 85, {"Shelly uredaj", "IoT vendor: Shelly"}}},
      {"apple no ports", {"Apple", {}, "", ""}, {"Smartphone / Tablet", 25, {"Mobilni vendor (Apple), malo portova"}}},
      {"apple phone ports", {"Apple", {80, 443, 62078}, "", ""},
       {"Smartphone / Tablet", 25, {"Mobilni vendor (Apple), malo portova"}}},
      {"apple with ssh", {"Apple", {22, 80}, "", ""}, {"Linux / Unix", 30, {"SSH", "MAC vendor: Apple"}}},
      {"google nest is no phone vendor", {"Google Nest", {}, "", ""}, {"Unknown", 0, {"MAC vendor: Google Nest"}}},
      {"google vendor and cast", {"Google", {}, "", "google cast"},
       {"Media Device", 35, {"Google Cast / Chromecast", "MAC vendor: Google"}}},
      {"kerberos excludes ldap+smb", {"", {88, 389, 445}, "", ""},
       {"Domain Controller (AD)", 65, {"Kerberos(88)+LDAP(389)"}}},
      {"ldap+smb", {"", {389, 445}, "", ""}, {"Domain Controller (AD)", 45, {"LDAP(389)+SMB(445)"}}},
      {"ldap+smb+netbios", {"", {389, 445, 139}, "", ""}, {"Domain Controller (AD)", 45, {"LDAP(389)+SMB(445)"}}},
      {"ssh for windows", {"", {22}, "", "SSH-2.0-OpenSSH_for_Windows_8.1"}, {"Unknown", 0, {"Nema dovoljno dokaza"}}},
      {"dropbear", {"", {22}, "", "ssh-2.0-dropbear_2020.81"}, {"Linux / Unix", 30, {"SSH"}}},
      {"openssh version",
       {"", {22}, "", "SSH-2.0-OpenSSH_8.9p1 Ubuntu-3ubuntu0.6 scan"},
       {"Linux / Unix", 30, {"SSH (OpenSSH 8.9p1)"}}},
      {"ssh beats web", {"", {22, 80}, "", ""}, {"Linux / Unix", 30, {"SSH"}}},
      {"iphone host name", {"", {}, "ivan-iphone", ""},
       {"Smartphone / Tablet", 55, {"Apple mobilni servis (iOS)", "Hostname: ivan-iphone"}}},
      {"galaxy host name", {"", {}, "galaxy-s21", ""},
       {"Smartphone / Tablet", 50, {"Android naznaka (hostname/mDNS)", "Hostname: galaxy-s21"}}},
      // The rules match their literals anywhere in the text, so these two rows
      // pin known false positives of the rule table ("prism-gw" holds "sm-",
      // "shipping" holds "ipp"); they are the rules' behaviour, not a wish.
      {"sm- inside a longer word (known false positive)", {"", {}, "prism-gw", ""},
       {"Smartphone / Tablet", 50, {"Android naznaka (hostname/mDNS)", "Hostname: prism-gw"}}},
      {"one ios vote for several literals", {"", {}, "", "Apple uredaj (iPhone/iPad/Mac)"},
       {"Smartphone / Tablet", 55, {"Apple mobilni servis (iOS)"}}},
      {"esphome gives two types", {"", {}, "", "ESPHome (Home Assistant)"},
       {"Home Assistant", 55, {"Home Assistant servis"}}},
      {"mikrotik three votes", {"MikroTik", {8291}, "", "mndp"},
       {"MikroTik / Router", 99, {"MAC vendor: MikroTik", "MikroTik MNDP odgovor", "Winbox/API port (8291/8728)"}}},
      {"mikrotik host name line", {"MikroTik", {}, "GW", " scan mndp"},
       {"MikroTik / Router", 99, {"MAC vendor: MikroTik", "MikroTik MNDP odgovor", "Hostname: gw"}}},
      {"vendor case kept", {"Espressif/IoT", {}, "NAS-01.Local", ""},
       {"IoT Device", 35, {"IoT vendor: Espressif/IoT", "Hostname: nas-01.local"}}},
      {"camera port alone", {"Realtek", {8000}, "cam", ""},
       {"Unknown", 20,
        {"Kamera port (554/8000/37777)", "MAC vendor: Realtek", "Hostname: cam", "(nisko: prikazano kao Unknown)"}}},
      {"duplicate ports collapse", {"", {3389, 3389, 445, 139}, "", ""},
       {"Windows PC / Server", 70, {"RDP (3389)", "SMB (445/139)"}}},
      {"shipping contains ipp (known false positive)", {"", {}, "", "Free shipping"}, {"Printer", 40, {"IPP / mDNS printer servis"}}},
      {"exactly 25 keeps its type", {"Samsung", {}, "", ""},
       {"Smartphone / Tablet", 25, {"Mobilni vendor (Samsung), malo portova"}}},
  };
  // Each field is checked on its own, so a bad row shows every field that differs, and the trace
  // names the row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Verdict v = classify(c.ctx);
    EXPECT_EQ(v.type, c.expect.type);
    EXPECT_EQ(v.confidence, c.expect.confidence);
    // Evidence is compared as an ordered list, so reordering rules or their lines changes these
    // results even when type and score stay the same.
    EXPECT_EQ(v.evidence, c.expect.evidence);
  }
}

// The free text yields two votes in rule order, 55 then 45; the verdict in the table above keeps
// only the 55 vote, so only _mk shows the losing one.
TEST(Classify, RuleVotesInOrder) {
  const auto votes = _mk(normalise({"", {}, "", "ESPHome (Home Assistant)"}));
  const std::vector<Vote> expect = {{"Home Assistant", 55, "Home Assistant servis"},
                                    {"IoT Device", 45, "ESPHome (Home Assistant)"}};
  EXPECT_EQ(votes, expect);
  // An empty context casts no vote at all, so the zero-confidence fallback line comes from
  // classify, not from the votes.
  EXPECT_TRUE(_mk(normalise({})).empty());
  // Port 80 with a phone vendor: the vendor vote, no web vote.
  const auto apple = _mk(normalise({"Apple", {80}, "", ""}));
  ASSERT_EQ(apple.size(), 1u);
  EXPECT_EQ(apple[0].type, "Smartphone / Tablet");
  // Pins the number of rule types, so adding or removing one means updating this count.
  EXPECT_EQ(RULE_TYPES.size(), 17u);
}

}  // namespace
}  // namespace corvana::classify
