// Each probe's length and fixed parts, byte for byte.
#include <gtest/gtest.h>

#include <regex>

#include "discovery/dahua.hpp"
#include "discovery/hikvision.hpp"
#include "discovery/mdns.hpp"
#include "discovery/mssql.hpp"
#include "discovery/onvif.hpp"
#include "discovery/ubnt.hpp"
#include "netcore/mndp.hpp"
#include "util/uuid.hpp"

namespace corvana::discovery {
namespace {

TEST(RandomUuid, IsVersion4InCanonicalFormAndCase) {
  const std::regex lower("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::regex upper("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  EXPECT_TRUE(std::regex_match(random_uuid(HexCase::kLower), lower));
  EXPECT_TRUE(std::regex_match(random_uuid(HexCase::kUpper), upper));
  EXPECT_NE(random_uuid(), random_uuid());
}

TEST(SadpProbe, Is126BytesAroundTheUpperCaseUuid) {
  const std::string uuid = random_uuid(HexCase::kUpper);
  const std::string p = _build_sadp_probe(uuid);
  ASSERT_EQ(p.size(), 126u);
  EXPECT_EQ(p, "<?xml version=\"1.0\" encoding=\"utf-8\"?><Probe><Uuid>{" + uuid +
                   "}</Uuid><Types>inquiry</Types></Probe>");
}

TEST(OnvifProbe, Is634BytesWithTheStandardNamespaces) {
  const std::string uuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  const std::string p = _build_onvif_probe(uuid);
  ASSERT_EQ(p.size(), 634u);
  EXPECT_EQ(p,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\""
            " xmlns:w=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
            " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
            " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
            "<e:Header><w:MessageID>urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d</w:MessageID>"
            "<w:To e:mustUnderstand=\"true\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
            "<w:Action e:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action>"
            "</e:Header><e:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></e:Body>"
            "</e:Envelope>");
}

TEST(MdnsQuery, Is637BytesOf23UncompressedPtrQuestions) {
  const std::string q = _build_mdns_query();
  ASSERT_EQ(q.size(), 637u);
  // Header: id 0, flags 0, 23 questions, no records.
  EXPECT_EQ(q.substr(0, 12), std::string("\0\0\0\0\0\x17\0\0\0\0\0\0", 12));
  // First question, offsets 12..45.
  EXPECT_EQ(q.substr(12, 34), std::string("\x09_services\x07_dns-sd\x04_udp\x05local\x00\x00\x0C\x80\x01", 34));
  // Walk every question: name as labels, then 00 0C 80 01.
  size_t off = 12;
  for (const char* service : MDNS_SERVICES) {
    const NameRead n = _read_name(q, off);
    EXPECT_EQ(n.name, service);
    EXPECT_EQ(q.substr(n.end, 4), std::string("\x00\x0C\x80\x01", 4)) << service;
    off = n.end + 4;
  }
  EXPECT_EQ(off, q.size());
}

TEST(BinaryProbes, HaveTheirExactBytes) {
  EXPECT_EQ(_build_dahua_probe1(), std::string("\xA3\x01", 2) + std::string(18, '\0'));
  EXPECT_EQ(_build_dahua_probe2(), std::string("\xA3", 1) + std::string(7, '\0'));
  EXPECT_EQ(_build_ubnt_probe_v1(), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(_build_ubnt_probe_v2(), std::string("\x02\x08\x00\x00", 4));
  EXPECT_EQ(_build_ssrp_request(), std::string("\x02", 1));
  EXPECT_EQ(netcore::_build_mndp_request(), std::string(4, '\0'));
}

}  // namespace
}  // namespace corvana::discovery
