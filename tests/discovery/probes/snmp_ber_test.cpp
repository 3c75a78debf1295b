// The SNMP query's BER encoder, its request layout and its answer scan.
#include <gtest/gtest.h>

#include <string>

#include "discovery/probes/snmp_sysdescr.hpp"

namespace corvana::discovery {
namespace {

using namespace std::string_literals;

// Each int becomes one char, so values above 0x7F are written as single raw bytes.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// The encoded form of "1.3.6.1.2.1.1.1.0", as the first _encode_oid check confirms.
const std::string kOid = bytes({0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});

// Length 300 is 0x012C: two bytes, so 0x82 0x01 0x2C. In "1.2.840.113549" the first two arcs join
// as 1*40+2 = 0x2A. Then 840 = 6*128+72 gives 0x86 0x48, and 113549 = 6*16384+119*128+13 gives
// 0x86 0xF7 0x0D. An OID with fewer than two arcs, an empty arc or a non-digit throws.
TEST(SnmpBer, LengthsElementsAndOids) {
  EXPECT_EQ(_ber_len(0), bytes({0x00}));
  EXPECT_EQ(_ber_len(127), bytes({0x7F}));
  EXPECT_EQ(_ber_len(128), bytes({0x81, 0x80}));
  EXPECT_EQ(_ber_len(200), bytes({0x81, 0xC8}));
  EXPECT_EQ(_ber_len(300), bytes({0x82, 0x01, 0x2C}));
  EXPECT_EQ(_ber_len(65536), bytes({0x83, 0x01, 0x00, 0x00}));
  EXPECT_EQ(_tlv(0x04, "abc"), bytes({0x04, 0x03, 'a', 'b', 'c'}));
  EXPECT_EQ(_tlv(0x04, std::string(200, 'x')), bytes({0x04, 0x81, 0xC8}) + std::string(200, 'x'));
  EXPECT_EQ(_tlv(0x05, ""), bytes({0x05, 0x00}));
  EXPECT_EQ(_encode_oid("1.3.6.1.2.1.1.1.0"), kOid);
  EXPECT_EQ(_encode_oid("1.2.840.113549"), bytes({0x06, 0x06, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D}));
  EXPECT_THROW(_encode_oid("1"), std::invalid_argument);
  EXPECT_THROW(_encode_oid("1..3"), std::invalid_argument);
  EXPECT_THROW(_encode_oid("1.3.x"), std::invalid_argument);
}

// The fixed part is 37 bytes: the outer header (2), the version (3), the community header (2), and
// the PDU (2 header bytes plus 0x1C). The outer length is therefore 35 plus the community length.
TEST(SnmpBer, RequestLayoutByOffset) {
  const std::string req = snmp_sysdescr_request("public");
  const std::string want = bytes({0x30, 35 + 6, 0x02, 0x01, 0x01, 0x04, 6}) + "public" +
                           bytes({0xA0, 0x1C, 0x02, 0x04, 0x27, 0x0F, 0x00, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                                  0x30, 0x0E, 0x30, 0x0C}) +
                           kOid + bytes({0x05, 0x00});
  EXPECT_EQ(req, want);
  EXPECT_EQ(req.size(), 37u + 6);
  EXPECT_EQ(snmp_sysdescr_request("public"), req);  // the same request-id every time

  // 92 bytes: still the short form; 93: the message length goes long; 128:
  // the community's own length too.
  const std::string c92 = snmp_sysdescr_request(std::string(92, 'c'));
  // 35+92 = 127 still fits the one-byte short form.
  EXPECT_EQ(c92.substr(0, 2), bytes({0x30, 127}));
  EXPECT_EQ(c92.size(), 37u + 92);
  const std::string c93 = snmp_sysdescr_request(std::string(93, 'c'));
  // 35+93 = 128 needs 0x81 0x80. The outer header grows to three bytes, which moves the community
  // tag to offset 6.
  EXPECT_EQ(c93.substr(0, 6), bytes({0x30, 0x81, 0x80, 0x02, 0x01, 0x01}));
  EXPECT_EQ(c93.substr(6, 2), bytes({0x04, 93}));
  EXPECT_EQ(c93.substr(8 + 93, 2), bytes({0xA0, 0x1C}));
  const std::string c128 = snmp_sysdescr_request(std::string(128, 'c'));
  // A 128-byte community needs a long-form length of its own, 0x81 0x80. That adds one more byte
  // to the outer length and moves the PDU to 9+128.
  EXPECT_EQ(c128.substr(0, 3), bytes({0x30, 0x81, 35 + 128 + 1}));
  EXPECT_EQ(c128.substr(6, 3), bytes({0x04, 0x81, 0x80}));
  EXPECT_EQ(c128.substr(9 + 128, 2), bytes({0xA0, 0x1C}));
}

// The scan finds the first copy of kOid and reads only an OCTET STRING right after it, with either
// a short or a long-form length. A length longer than the data yields what remains. A missing
// length byte, a count of 0, or any other tag gives "". The text is trimmed, and invalid bytes are
// dropped.
TEST(SnmpAnswer, ScanTable) {
  // What precedes the OID is never examined.
  const std::string pre = bytes({0x30, 0x82, 0x00, 0x00, 0x02, 0x01, 0x01, 0x04, 0x01, 'x', 0xA2, 0x00});
  const std::string d200(200, 'd');
  const struct {
    const char* name;
    std::string answer;
    std::string want;
  } cases[] = {
      {"short OCTET STRING", pre + kOid + bytes({0x04, 0x09}) + "Linux box", "Linux box"},
      {"long-form length 81 C8", pre + kOid + bytes({0x04, 0x81, 0xC8}) + d200, d200},
      {"two length bytes", pre + kOid + bytes({0x04, 0x82, 0x00, 0x05}) + "hello", "hello"},
      {"trimmed, invalid bytes dropped", pre + kOid + bytes({0x04, 0x0A}) + " RouterOS\xff\r\n" + "tail", "RouterOS"},
      {"value shorter than its length", pre + kOid + bytes({0x04, 0x40}) + "cut", "cut"},
      {"huge long-form length", pre + kOid + bytes({0x04, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + "abc",
       "abc"},
      {"long form missing its bytes", pre + kOid + bytes({0x04, 0x84, 0x00}), ""},
      {"long form with count 0", pre + kOid + bytes({0x04, 0x80}) + "abc", ""},
      {"noSuchObject", pre + kOid + bytes({0x80, 0x00}), ""},
      {"NULL", pre + kOid + bytes({0x05, 0x00}), ""},
      {"INTEGER", pre + kOid + bytes({0x02, 0x01, 0x05}), ""},
      {"only white space", pre + kOid + bytes({0x04, 0x03}) + " \t\n", ""},
      {"OID last", pre + kOid, ""},
      {"tag without length", pre + kOid + bytes({0x04}), ""},
      {"no OID", pre + bytes({0x04, 0x03}) + "abc", ""},
      {"first occurrence counts", kOid + bytes({0x05, 0x00}) + kOid + bytes({0x04, 0x01}) + "x", ""},
      {"OID anywhere", "junk" + kOid + bytes({0x04, 0x02}) + "ok", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sysdescr_answer(c.answer), c.want) << c.name;
}

}  // namespace
}  // namespace corvana::discovery
