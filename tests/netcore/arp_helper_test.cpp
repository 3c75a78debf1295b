// The raw ARP helper's command line checks, the lines it writes and the
// reader of them, and the ARP packets themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netcore/arp_helper.hpp"
#include "platform/arp_frame.hpp"

namespace corvana::netcore {
namespace {

using platform::InterfaceAddress;

const std::vector<InterfaceAddress> kInterfaces = {
    {"lo", 0x7F000001, 8, true, true},
    {"eth0", 0x0A4D0001, 24, true, false},    // 10.77.0.1/24
    {"eth0", 0xC0A80A05, 16, true, false},    // 192.168.10.5/16, a second address
    {"eth1", 0x0A580001, 24, false, false},   // 10.88.0.1/24, down
    {"ppp0", 0x0A630001, 32, true, false},    // a point-to-point address
};

struct ArgsCase {
  std::vector<std::string> args;
  const char* error;  // part of the message; "" for accepted
};

TEST(ArpHelper, ArgumentsAreCheckedAgainstTheInterfaces) {
  const std::vector<ArgsCase> cases = {
      {{"--interface", "eth0", "--range", "10.77.0.0/24", "--rate", "2000"}, ""},
      {{"--rate", "10", "--range", "10.77.0.10-20", "--interface", "eth0"}, ""},
      {{"--interface", "eth0", "--range", "192.168.200.0/24", "--rate", "100000"}, ""},
      {{"--interface", "eth0", "--range", "10.77.0.5, 10.77.0.9", "--rate", "500"}, ""},
      {{"--interface", "eth9", "--range", "10.77.0.0/24", "--rate", "2000"}, "no interface"},
      {{"--interface", "eth1", "--range", "10.88.0.0/24", "--rate", "2000"}, "is down"},
      {{"--interface", "eth0", "--range", "10.78.0.0/24", "--rate", "2000"}, "does not lie wholly"},
      {{"--interface", "eth0", "--range", "10.77.0.0/23", "--rate", "2000"}, "does not lie wholly"},
      {{"--interface", "eth0", "--range", "10.77.0.250-10.77.1.3", "--rate", "2000"}, "does not lie wholly"},
      {{"--interface", "eth0", "--range", "10.88.0.0/24", "--rate", "2000"}, "does not lie wholly"},
      {{"--interface", "lo", "--range", "127.0.0.0/24", "--rate", "2000"}, "does not lie wholly"},
      {{"--interface", "ppp0", "--range", "10.99.0.1", "--rate", "2000"}, "does not lie wholly"},
      {{"--interface", "eth0", "--range", "10.77.0.0/33", "--rate", "2000"}, "not a range"},
      {{"--interface", "eth0", "--range", "10.77.0.0/24", "--rate", "9"}, "rate must be"},
      {{"--interface", "eth0", "--range", "10.77.0.0/24", "--rate", "100001"}, "rate must be"},
      {{"--interface", "eth0", "--range", "10.77.0.0/24", "--rate", "02000"}, "rate must be"},
      {{"--interface", "eth0", "--range", "10.77.0.0/24", "--rate", "2e3"}, "rate must be"},
      {{"--interface", "eth0", "--range", "10.77.0.0/24", "--rate", "99999999999999999999999"}, "rate must be"},
      {{"--interface", "eth0", "--range", "10.77.0.0/24", "--rate", "2000", "--verbose"}, "unknown argument: --verbose"},
      {{"--interface", "eth0", "--range", "10.77.0.0/24", "--rate", "2000", "extra"}, "unknown argument: extra"},
      {{"--interface=eth0", "--range", "10.77.0.0/24", "--rate", "2000"}, "unknown argument"},
      {{"--interface", "eth0", "--interface", "eth0", "--range", "10.77.0.0/24", "--rate", "2000"}, "given twice"},
      {{"--interface", "eth0", "--range", "10.77.0.0/24", "--rate"}, "needs a value"},
      {{"--interface", "eth0", "--range", "10.77.0.0/24"}, "usage"},
      {{}, "usage"},
      {{"--interface", "eth0\x1b[2J", "--range", "10.77.0.0/24", "--rate", "2000"}, "called eth0\\x1B[2J"},
  };
  // Each argument is put in brackets for the trace, so empty arguments and embedded spaces show up
  // when a case fails.
  for (const ArgsCase& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const ArpHelperArguments got = check_arp_helper_arguments(c.args, kInterfaces);
    // Every accepted case names eth0, so the interface check is fixed. The contains check only
    // confirms that the parsed range holds its own first address.
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(got.request) << got.error;
      EXPECT_EQ(got.request->interface, "eth0");
      EXPECT_TRUE(got.request->range.contains(got.request->range.first));
    } else {
      EXPECT_FALSE(got.request);
      EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
    }
  }
  // The address on the range's network is the one the requests come from.
  const auto wide = check_arp_helper_arguments({"--interface", "eth0", "--range", "192.168.3.0/24", "--rate", "50"},
                                               kInterfaces);
  ASSERT_TRUE(wide.request);
  EXPECT_EQ(wide.request->own.addr, 0xC0A80A05U);
  EXPECT_EQ(wide.request->rate, 50U);
}

TEST(ArpHelper, ReaderTakesWholeReplyLinesOfTheRangeOnly) {
  // A /29 spans .0 to .7. Leaving out the network and broadcast addresses leaves .1 to .6, which
  // is why .7 below is refused.
  const Range range = *parse_range("10.77.0.0/29");  // six addresses
  struct LineCase {
    const char* line;
    bool taken;
  };
  const LineCase cases[] = {
      {"10.77.0.2 02:00:00:00:00:0A 15", true},
      {"10.77.0.6 AA:BB:CC:DD:EE:FF 0", true},
      {"10.77.0.2 02:00:00:00:00:0B 18446744073709551615", false},  // beyond 19 digits' worth? no: 20 digits
      {"10.77.0.9 02:00:00:00:00:0A 15", false},   // outside the range
      {"10.77.0.7 02:00:00:00:00:0A 15", false},   // the broadcast address is not swept
      {"10.77.0.3 02:00:00:00:00:0a 15", false},   // lower case
      {"10.77.0.3 02-00-00-00-00-0A 15", false},
      {"10.77.0.3 02:00:00:00:00:0A", false},
      {"10.77.0.3 02:00:00:00:00:0A 15 x", false},
      {"10.77.0.3  02:00:00:00:00:0A 15", false},
      {"10.77.0.3 02:00:00:00:00:0A -1", false},
      {"10.77.0.3 02:00:00:00:00:0A 015", false},
      {"10.77.00.3 02:00:00:00:00:0A 15", false},
      {"10.77.0.3 02:00:00:00:00:0A 15\r", false},
      {"", false},
      {"DONE", false},
  };
  // A fresh reader per line, fed the line plus its newline, so every refused case must add exactly
  // one refusal and nothing else.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    ArpHelperReader reader(range);
    const auto got = reader.feed(std::string(c.line) + "\n");
    EXPECT_EQ(got.size(), c.taken ? 1U : 0U);
    EXPECT_EQ(reader.refused(), c.taken ? 0U : 1U);
  }

  // Pieces of any size; a line counts once whole; "done" ends the output.
  ArpHelperReader reader(range);
  // The third line repeats .2 with another MAC and is still handed on, so the reader does not drop
  // a repeated address. The line after "done" is counted as refused.
  const std::string out =
      "10.77.0.2 02:00:00:00:00:0A 15\n10.77.0.5 02:00:00:00:00:0B 16\n"
      "10.77.0.2 02:00:00:00:00:0C 17\ndone\n10.77.0.3 02:00:00:00:00:0D 18\n";
  std::vector<ArpHelperReply> all;
  // Fed one byte at a time, so a reply may only come out once its newline arrives.
  for (char ch : out)
    for (auto& r : reader.feed(std::string_view(&ch, 1))) all.push_back(r);
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all[1].addr, 0x0A4D0005U);
  EXPECT_EQ(all[1].mac, "02:00:00:00:00:0B");
  EXPECT_EQ(all[1].ms, 16U);
  EXPECT_EQ(all[2].mac, "02:00:00:00:00:0C");  // a second MAC is handed on
  EXPECT_TRUE(reader.done());
  EXPECT_EQ(reader.refused(), 1U);  // the line after "done"

  // A line too long is refused as one, however it comes; the next is read.
  ArpHelperReader longer(range);
  // kMaxLine bytes and then 100000 more, all without a newline, yield nothing. The whole run
  // counts as one refusal when the newline comes, and the reply after it is still taken.
  EXPECT_TRUE(longer.feed(std::string(ArpHelperReader::kMaxLine, '1')).empty());
  EXPECT_TRUE(longer.feed(std::string(100000, '2')).empty());
  const auto after = longer.feed("\n10.77.0.1 02:00:00:00:00:0A 1\n");
  EXPECT_EQ(after.size(), 1U);
  EXPECT_EQ(longer.refused(), 1U);

  // No more replies than the range has addresses.
  ArpHelperReader capped(*parse_range("10.77.0.1-2"));
  std::string many;
  for (int i = 0; i < 5; ++i) many += "10.77.0.1 02:00:00:00:00:0A " + std::to_string(i) + "\n";
  EXPECT_EQ(capped.feed(many).size(), 2U);
  EXPECT_EQ(capped.refused(), 3U);

  // Progress lines: counts that do not go down and stay within the range.
  ArpHelperReader progress(range);
  // 0, 2 and 5 rise and stay within the six addresses. Below, 4 goes down, 7 exceeds six, and the
  // rest are malformed or wrongly cased. Each of them leaves the count at 5, and 6, equal to the
  // range size, is then accepted.
  EXPECT_TRUE(progress.feed("sent 0\nsent 2\n" + arp_helper_sent_line(5)).empty());
  EXPECT_EQ(progress.sent(), 5U);
  for (const char* bad : {"sent 4", "sent 7", "sent", "sent ", "sent 05", "sent -1", "sent 6 x", "Sent 6"}) {
    SCOPED_TRACE(bad);
    const size_t before = progress.refused();
    progress.feed(std::string(bad) + "\n");
    EXPECT_EQ(progress.refused(), before + 1);
    EXPECT_EQ(progress.sent(), 5U);
  }
  progress.feed("sent 6\n");
  EXPECT_EQ(progress.sent(), 6U);

  // What the helper writes is what the reader takes.
  ArpHelperReader round(range);
  // Round trip: arp_helper_line's output parses back to the same address, MAC and milliseconds.
  const auto back = round.feed(arp_helper_line(0x0A4D0004, "02:00:5E:10:00:01", 1234));
  ASSERT_EQ(back.size(), 1U);
  EXPECT_EQ(back[0].addr, 0x0A4D0004U);
  EXPECT_EQ(back[0].mac, "02:00:5E:10:00:01");
  EXPECT_EQ(back[0].ms, 1234U);
}

TEST(ArpHelper, RepliesAreThoseToTheRequester) {
  const platform::MacBytes own{0x02, 0, 0, 0, 0, 0x01}, peer{0x02, 0xAB, 0, 0, 0, 0x10};
  const auto request = platform::arp_request(own, 0x0A4D0001, 0x0A4D0010);
  // The request must start with the fixed ARP header for Ethernet and IPv4 with the request
  // opcode.
  const uint8_t head[8] = {0, 1, 8, 0, 6, 4, 0, 1};
  EXPECT_TRUE(std::equal(head, head + 8, request.begin()));
  // The reply the peer's system makes from the request.
  std::array<uint8_t, 42> reply{};
  // The reply starts as a copy of the request, padded with zeros to 42 bytes. The code sets the
  // opcode byte to 2, puts the peer's MAC and the requested address in the sender fields, and
  // moves own MAC and address into the target fields.
  std::copy(request.begin(), request.end(), reply.begin());
  reply[7] = 2;
  std::copy(peer.begin(), peer.end(), reply.begin() + 8);
  std::copy(request.begin() + 24, request.begin() + 28, reply.begin() + 14);
  std::copy(own.begin(), own.end(), reply.begin() + 18);
  std::copy(request.begin() + 14, request.begin() + 18, reply.begin() + 24);

  // The sender is accepted only when the reply targets our address 0x0A4D0001 and, with a MAC
  // given, our MAC.
  const auto got = platform::arp_reply_sender(reply.data(), reply.size(), 0x0A4D0001, &own);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->addr, 0x0A4D0010U);
  EXPECT_EQ(platform::mac_text(got->mac), "02:AB:00:00:00:10");

  struct Bad {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // Each case changes one byte of a valid reply, covering the opcode, hardware type, protocol,
  // target address or target MAC, and each must be rejected.
  const Bad bad[] = {{"a request", 7, 1}, {"another hardware type", 1, 6}, {"another protocol", 2, 0x86},
                     {"another target address", 27, 2}, {"another target MAC", 23, 0x02}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    auto copy = reply;
    copy[b.at] = b.value;
    EXPECT_FALSE(platform::arp_reply_sender(copy.data(), copy.size(), 0x0A4D0001, &own));
  }
  // 27 bytes is shorter than the target address field, which ends at byte 28, so the reply is
  // rejected.
  EXPECT_FALSE(platform::arp_reply_sender(reply.data(), 27, 0x0A4D0001, &own));
  // Without a MAC to hold the target to, the address alone counts.
  auto other_mac = reply;
  // The changed target-MAC byte that the "another target MAC" case rejects is accepted here
  // because nullptr skips the MAC check.
  other_mac[23] = 0x77;
  EXPECT_TRUE(platform::arp_reply_sender(other_mac.data(), other_mac.size(), 0x0A4D0001, nullptr));
}

}  // namespace
}  // namespace corvana::netcore
