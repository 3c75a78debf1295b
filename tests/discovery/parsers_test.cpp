// The SADP, Dahua, ONVIF, Ubiquiti, SSRP and MNDP answer rules on crafted datagrams.
#include <gtest/gtest.h>

#include "discovery/craft.hpp"
#include "discovery/dahua.hpp"
#include "discovery/hikvision.hpp"
#include "discovery/mssql.hpp"
#include "discovery/onvif.hpp"
#include "discovery/ubnt.hpp"
#include "netcore/mndp.hpp"

namespace corvana::discovery {
namespace {

using test::Craft;
// Sender address given to the SADP and ONVIF parsers; every case expects it back as the result's
// key, whatever address the body names.
const std::string kSender = "10.0.0.99";

// Wraps a body in the XML declaration and a ProbeMatch element, so each case below is taken as an
// answer.
std::string sadp(const std::string& body) { return "<?xml version=\"1.0\"?><ProbeMatch>" + body + "</ProbeMatch>"; }

TEST(SadpAnswer, ElementRulesAndTheSenderAsKey) {
  // The description is wrapped in a newline and spaces, and " TRUE " in spaces; the expected
  // values show both trimmed, the description chosen over DeviceType, and the dashed lower-case
  // MAC rewritten with colons in upper case.
  const auto full = _parse_sadp(sadp("<IPv4Address>10.0.0.64</IPv4Address><DeviceType>DS-X</DeviceType>"
                                     "<DeviceDescription>\n DS-2CD2143G0-I \n</DeviceDescription>"
                                     "<DeviceSN>SN1</DeviceSN><SoftwareVersion>V5.5.0</SoftwareVersion>"
                                     "<MAC>ab-cd-ef-01-23-45</MAC><IPv4SubnetMask>255.255.255.0</IPv4SubnetMask>"
                                     "<IPv4Gateway>10.0.0.254</IPv4Gateway><Activated> TRUE </Activated>"),
                                kSender);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->first, kSender);  // the address it names is only stated
  EXPECT_EQ(full->second, (CameraInfo{"DS-2CD2143G0-I", "SN1", "V5.5.0", "AB:CD:EF:01:23:45", "255.255.255.0",
                                      "10.0.0.254", true, "10.0.0.64"}));

  struct Case {
    const char* what;
    std::string body;
    std::string model, mac;
    // Empty means no activation state was read; only the words true and false, in any case, give
    // one, so "1" stays unknown.
    std::optional<bool> init;
  };
  // Only model, MAC and activation are checked. DeviceType fills the model when the description is
  // empty, a prefixed or attributed tag is not matched, a MAC needs separators and hex digits, and
  // entity text is kept as written.
  const std::vector<Case> cases = {
      {"DeviceType when the description is empty", "<DeviceDescription></DeviceDescription><DeviceType>DS-7608</DeviceType>",
       "DS-7608", "", std::nullopt},
      {"Activated false, any case", "<Activated>False</Activated>", "", "", false},
      {"Activated 1 is unknown", "<Activated>1</Activated>", "", "", std::nullopt},
      {"prefixed and attributed tags are not found",
       "<d:DeviceType>A</d:DeviceType><DeviceDescription type=\"x\">B</DeviceDescription>", "", "", std::nullopt},
      {"MAC without separators is dropped", "<MAC>abcdef012345</MAC>", "", "", std::nullopt},
      {"MAC with dashes, any case", "<MAC>44-19-b6-0a-0B-0c</MAC>", "", "44:19:B6:0A:0B:0C", std::nullopt},
      {"MAC with letters past F is dropped", "<MAC>GG:19:B6:00:00:11</MAC>", "", "", std::nullopt},
      {"MAC with escapes is dropped", "<MAC>44:19:B6:00:00:1\x1b</MAC>", "", "", std::nullopt},
      {"start tag without end tag", "<DeviceType>X", "", "", std::nullopt},
      {"entities stay", "<DeviceType>A&amp;B</DeviceType>", "A&amp;B", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = _parse_sadp(sadp(c.body), kSender);
    // ASSERT stops at the first body that gives no answer, because the lines after it dereference
    // r.
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->first, kSender) << c.what;
    EXPECT_EQ(r->second.model, c.model) << c.what;
    EXPECT_EQ(r->second.mac, c.mac) << c.what;
    EXPECT_EQ(r->second.initialized, c.init) << c.what;
  }
  // IPv4Address alone is enough. The key is always the sender; a dotted
  // address other than the sender's is stated beside it, any other text (and
  // the sender's own address) states nothing. Neither marker: ignored (our
  // own probe too).
  const auto named = _parse_sadp("<IPv4Address>8.8.8.8</IPv4Address>", kSender);
  // named is dereferenced unchecked, so the test relies on IPv4Address alone producing an answer.
  EXPECT_EQ(named->first, kSender);
  EXPECT_EQ(named->second.stated_ip, "8.8.8.8");
  // Each is rejected as a stated address: the sender itself, a host name, a leading zero, five
  // parts, an octet over 255, trailing escape bytes, and markup around the address.
  for (const std::string& bad : {kSender, std::string("camera-1"), std::string("010.0.0.7"), std::string("10.0.0.7.1"),
                                std::string("10.0.0.256"), std::string("10.0.0.7\x1b[31m"), std::string("<b>10.0.0.7</b>")}) {
    const auto r = _parse_sadp("<IPv4Address>" + bad + "</IPv4Address>", kSender);
    EXPECT_EQ(r->first, kSender) << bad;
    EXPECT_EQ(r->second.stated_ip, "") << bad;
  }
  EXPECT_FALSE(_parse_sadp(_build_sadp_probe("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), kSender));
  // A lower-case, self-closing probematch element does not count as the marker.
  EXPECT_FALSE(_parse_sadp("<probematch/>", kSender));
}

// Dahua answers carry JSON after any leading bytes; keys are read from params.deviceInfo or the
// top level, in either capitalisation.
TEST(DahuaAnswer, JsonNestingKeysAndInit) {
  struct Case {
    const char* what;
    std::string data;
    std::optional<CameraInfo> want;
  };
  // Built with an explicit length so the embedded zero bytes are kept; constructing it from the
  // literal alone would stop after the first byte.
  const std::string hdr("\x20\x00\x00\x00\x00\x00", 6);  // a binary header before the JSON
  // A missing type falls back to the model "Dahua". The deviceInfo MAC is used over the top-level
  // one, and an empty serialNo falls through to SerialNo. Init is checked before init, so null
  // there leaves the state unknown. The numbers 0 and 1 give false and true, and a non-empty
  // string gives true. Invalid JSON or a non-object params still gives a default answer when the
  // first byte is B3 or A3; any other first byte gives nothing. A3 also needs at least four bytes.
  const std::vector<Case> cases = {
      {"params.deviceInfo after a header",
       hdr + R"({"mac":"00:00:00:00:00:01","params":{"deviceInfo":{"deviceType":"IPC-HFW","serialNo":"",)"
             R"("SerialNo":"S2","Version":"2.8","mac":"3c-ef-8c-aa-bb-cc","mask":"255.0.0.0",)"
             R"("gateway":"10.0.0.1","Init":true}}})" + "\x01\x02",
       CameraInfo{"IPC-HFW", "S2", "2.8", "3C:EF:8C:AA:BB:CC", "255.0.0.0", "10.0.0.1", true}},
      {"top level, no type", R"({"init":false})", CameraInfo{"Dahua", "", "", "", "", "", false}},
      {"Init null wins over init", R"({"Init":null,"init":true})", CameraInfo{"Dahua", "", "", "", "", "", std::nullopt}},
      {"init 0 and 1", R"({"init":0})", CameraInfo{"Dahua", "", "", "", "", "", false}},
      {"init 1", R"({"init":1})", CameraInfo{"Dahua", "", "", "", "", "", true}},
      {"string false is non-empty", R"({"Init":"false"})", CameraInfo{"Dahua", "", "", "", "", "", true}},
      // The MAC's text ["A"] has no MAC form: dropped.
      {"non-text values become JSON text", R"({"DeviceType":42,"mac":["a"]})",
       CameraInfo{"42", "", "", "", "", "", std::nullopt}},
      {"empty object, any first byte", "xx{}yy", CameraInfo{"Dahua", "", "", "", "", "", std::nullopt}},
      {"invalid JSON, first byte B3", "\xB3{not json}", CameraInfo{"Dahua", "", "", "", "", "", std::nullopt}},
      {"params not an object, first byte A3", "\xA3{\"params\":[1]}", CameraInfo{"Dahua", "", "", "", "", "", std::nullopt}},
      {"invalid JSON, other first byte", "Z{not json}", std::nullopt},
      {"two objects side by side", "Z{}{}", std::nullopt},
      {"3 bytes A3", "\xA3\x00\x00", std::nullopt},
      {"4 bytes A3", std::string("\xA3\x00\x00\x00", 4), CameraInfo{"Dahua", "", "", "", "", "", std::nullopt}},
      {"brace order reversed", "Z}{", std::nullopt},
      // Writing a value this deep as text recurses once per level.
      {"type nested a million levels deep",
       "Z{\"DeviceType\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}", std::nullopt},
  };
  // The whole optional is compared, so an unexpected answer and a wrong field both fail.
  for (const auto& c : cases) EXPECT_EQ(_parse_dahua(c.data), c.want) << c.what;
}

// The SOAP path Envelope, Body, ProbeMatches, ProbeMatch; a Probe message without it gives
// nothing.
std::string probe_match(const std::string& inner) {
  return "<s:Envelope><s:Body><d:ProbeMatches><d:ProbeMatch>" + inner + "</d:ProbeMatch></d:ProbeMatches></s:Body>"
         "</s:Envelope>";
}

TEST(OnvifAnswer, XaddrsScopesAndTheSenderAsKey) {
  // The key is always the sender; the dotted host of the first XAddrs URL,
  // where it is not the sender's, is the stated address.
  struct Case {
    const char* what;
    std::string inner;
    // Field order is first XAddrs URL, name scope, hardware scope, stated address.
    OnvifInfo want;
  };
  // Only the first whitespace-separated URL is kept, and any tag prefix (d:, wsd: or none)
  // matches. A tag with attributes is not matched. The stated address needs a dotted IPv4 host,
  // with a port allowed, that is not the sender's. An empty scope value is passed over for the
  // next one.
  const std::vector<Case> cases = {
      {"two URLs, first with a path",
       "<d:XAddrs>\n http://192.168.1.10/onvif/device_service http://[fe80::1]/onvif </d:XAddrs>"
       "<d:Scopes>onvif://www.onvif.org/type/video onvif://www.onvif.org/name/Front%20Door "
       "onvif://www.onvif.org/hardware/DS%2D2CD%2f1</d:Scopes>",
       {"http://192.168.1.10/onvif/device_service", "Front Door", "DS-2CD%2f1", "192.168.1.10"}},
      {"the sender's own address states nothing", "<d:XAddrs>http://" + kSender + "/onvif</d:XAddrs>",
       {"http://" + kSender + "/onvif", "", "", ""}},
      {"host name", "<XAddrs>http://cam.local/onvif</XAddrs>", {"http://cam.local/onvif", "", "", ""}},
      {"IPv6 host", "<wsd:XAddrs>https://[fe80::2]:443/x</wsd:XAddrs>", {"https://[fe80::2]:443/x", "", "", ""}},
      {"port", "<d:XAddrs>http://10.0.0.5:8080/onvif</d:XAddrs>", {"http://10.0.0.5:8080/onvif", "", "", "10.0.0.5"}},
      {"not dotted", "<d:XAddrs>http://10.0.0.256/onvif</d:XAddrs>", {"http://10.0.0.256/onvif", "", "", ""}},
      {"empty XAddrs", "<d:XAddrs>  </d:XAddrs>", {"", "", "", ""}},
      {"attributes after the name", "<d:XAddrs a=\"1\">http://10.0.0.6/</d:XAddrs>", {"", "", "", ""}},
      {"scope ends at <, escapes other than three stay",
       "<d:Scopes>onvif://www.onvif.org/hardware/%41x onvif://www.onvif.org/name/Cam%2d1</d:Scopes>",
       {"", "Cam%2d1", "%41x", ""}},
      {"empty scope value is skipped for the next",
       "<d:Scopes>onvif://www.onvif.org/name/ onvif://www.onvif.org/name/Second</d:Scopes>", {"", "Second", "", ""}},
      {"no Scopes", "<d:Types>dn:NetworkVideoTransmitter</d:Types>", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    const auto r = _parse_onvif(probe_match(c.inner), kSender);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->first, kSender) << c.what;
    EXPECT_EQ(r->second, c.want) << c.what;
  }
  EXPECT_FALSE(_parse_onvif("<d:Probe><d:XAddrs>http://10.0.0.7/</d:XAddrs></d:Probe>", kSender));
  // Only %20, %2D and %2F in upper case are decoded, to space, dash and slash; %2f, %2d and %41
  // stay as written.
  EXPECT_EQ(_unesc("a%20b%2Dc%2Fd%2f%2d%41"), "a b-c/d%2f%2d%41");
}

// A Ubiquiti answer: 4 header bytes, then fields.
Craft ubnt() { return Craft().u8(1).u8(0).be16(0); }

// After the header each field is a type byte, a big-endian 16-bit length and the data; UbntInfo
// order is model, firmware, name, MAC.
TEST(UbntAnswer, FieldRulesAndTruncation) {
  const std::string mac1("\x24\x5A\x4C\x01\x02\x03", 6), mac2("\x24\x5A\x4C\x0A\x0B\x0C", 6);
  struct Case {
    const char* what;
    std::string data;
    std::optional<UbntInfo> want;
  };
  // A header alone or firmware alone gives nothing. A later type 1 or 2 replaces the MAC, and type
  // 2 uses its first six bytes, ignoring the rest. A 4-byte type 1 gives no MAC, while a cut one
  // keeps the bytes present. Type 12 supplies the model before 20 unless it is empty. An
  // incomplete trailing field header is ignored.
  const std::vector<Case> cases = {
      {"3 bytes", std::string("\x01\x00\x00", 3), std::nullopt},
      {"header only", ubnt(), std::nullopt},
      {"firmware alone", ubnt().u8(3).be16(3).raw("1.0"), std::nullopt},
      {"second type 1 wins", ubnt().u8(1).be16(6).raw(mac1).u8(1).be16(6).raw(mac2),
       UbntInfo{"", "", "", "24:5A:4C:0A:0B:0C"}},
      {"type 2 after type 1, IPv4 ignored", ubnt().u8(1).be16(6).raw(mac1).u8(2).be16(10).raw(mac2).u8(10).zeros(2).u8(2),
       UbntInfo{"", "", "", "24:5A:4C:0A:0B:0C"}},
      {"type 1 of 4 bytes", ubnt().u8(1).be16(4).raw("\x01\x02\x03\x04").u8(11).be16(2).raw("ap"),
       UbntInfo{"", "", "ap", ""}},
      // offset 4: 01 00 06, then 3 of the 6 bytes
      {"cut MAC", ubnt().u8(1).be16(6).raw("\x24\x5A\x4C"), UbntInfo{"", "", "", "24:5A:4C"}},
      {"empty 12 then 20", ubnt().u8(12).be16(0).u8(20).be16(4).raw("U6LR"), UbntInfo{"U6LR", "", "", ""}},
      {"12 before 20 keeps 12", ubnt().u8(12).be16(3).raw("UAP").u8(20).be16(4).raw("U6LR").u8(3).be16(5).raw("6.5.1"),
       UbntInfo{"UAP", "6.5.1", "", ""}},
      {"trailing 2 bytes ignored", ubnt().u8(11).be16(2).raw("n1").u8(11).u8(0), UbntInfo{"", "", "n1", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(_parse_ubnt(c.data), c.want) << c.what;
}

// Answers start with byte 0x05: exactly three bytes, or a 0x04 start, give nothing, and any text
// gives at least "MSSQL".
TEST(SsrpAnswer, KeySearch) {
  auto answer = [](const std::string& text) { return std::string("\x05\x00\x00", 3) + text; };
  EXPECT_FALSE(_parse_ssrp(std::string("\x05\x00\x00", 3)));
  EXPECT_EQ(_parse_ssrp(answer("x")), "MSSQL");
  EXPECT_FALSE(_parse_ssrp("\x04\x00\x00InstanceName;A;"));
  EXPECT_EQ(_parse_ssrp(answer("ServerName;H1;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;tcp;1433;;")),
            "MSSQL SQLEXPRESS v15.0.2000.5");
  EXPECT_EQ(_parse_ssrp(answer("ServerName;H;Version;16.0.1000.6;;")), "MSSQL v16.0.1000.6");
  // Only the first instance's values are used.
  EXPECT_EQ(_parse_ssrp(answer("InstanceName;A;Version;1;;InstanceName;B;Version;2;;")), "MSSQL A v1");
  // The empty instance value is skipped for the later LATER, and "MyVersion;9" still supplies the
  // version.
  EXPECT_EQ(_parse_ssrp(answer("InstanceName;;X;InstanceName;LATER;MyVersion;9")), "MSSQL LATER v9");
  EXPECT_EQ(_parse_ssrp(answer("InstanceName;")), "MSSQL");
}

// An MNDP message: 4 header bytes, then fields.
Craft mndp() { return Craft().zeros(4); }

// After four header bytes each field is a 16-bit type, a 16-bit length and the data; a non-empty
// identity (type 5) is needed for any answer.
TEST(MndpMessage, FieldRulesAndTruncation) {
  using netcore::MndpInfo;
  const std::string mac("\x4C\x5E\x0C\x11\x22\x33", 6);
  struct Case {
    const char* what;
    std::string data;
    std::optional<MndpInfo> want;
  };
  // The type 1 MAC is used only when exactly 6 bytes long. Types 7, 8 and 12 give version,
  // platform and board, and type 99 is skipped. A field past the end is ignored, and a later
  // identity replaces an earlier one. MndpInfo order is MAC, identity, version, platform, board.
  const std::vector<Case> cases = {
      {"7 bytes", std::string(7, '\0'), std::nullopt},
      {"empty identity", mndp().be16(5).be16(0), std::nullopt},
      {"version and board only", mndp().be16(7).be16(1).raw("7").be16(12).be16(2).raw("rb"), std::nullopt},
      {"MAC of 8 bytes ignored", mndp().be16(1).be16(8).raw(mac).zeros(2).be16(5).be16(2).raw("r1"),
       MndpInfo{"", "r1", "", "", ""}},
      {"all fields", mndp().be16(1).be16(6).raw(mac).be16(5).be16(6).raw("router").be16(7).be16(6).raw("7.12.1")
                         .be16(8).be16(3).raw("MTK").be16(12).be16(7).raw("RB5009U").be16(99).be16(1).raw("x"),
       MndpInfo{"4C:5E:0C:11:22:33", "router", "7.12.1", "MTK", "RB5009U"}},
      // the second identity declares 9 bytes, 3 present: ignored, the first stays
      {"field past the end ignored", mndp().be16(5).be16(2).raw("r1").be16(5).be16(9).raw("abc"),
       MndpInfo{"", "r1", "", "", ""}},
      {"second identity wins", mndp().be16(5).be16(2).raw("r1").be16(5).be16(2).raw("r2"), MndpInfo{"", "r2", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(netcore::parse_mndp(c.data), c.want) << c.what;
}

}  // namespace
}  // namespace corvana::discovery
