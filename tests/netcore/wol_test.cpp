/*
 * Checks that magic_packet builds a 102-byte wake-up packet (six 0xFF bytes, then the MAC sixteen
 * times), that it reads the same MAC from several notations, and that it refuses texts with too
 * few or too many digits. For each refused text, wake_on_lan throws runtime_error with the refusal
 * message and sends nothing. The lab case has a host bind UDP port 9 and write the first datagram
 * it gets to a file, then compares that file with the expected packet.
 */
#include <gtest/gtest.h>

#include "lab/lab.hpp"
#include "netcore/wol.hpp"

namespace corvana::netcore {
namespace {

TEST(Wol, NotationsAndRefusals) {
  const auto p = magic_packet("00:11:22:33:44:55");
  ASSERT_TRUE(p);
  // 102 is the 6-byte 0xFF header plus 16 copies of the 6-byte MAC.
  EXPECT_EQ(p->size(), 102u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ((*p)[i], 0xFF);
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  for (int r = 0; r < 16; ++r)
    for (int i = 0; i < 6; ++i) EXPECT_EQ((*p)[6 + 6 * r + i], mac[i]);
  const auto same = magic_packet("AA:BB:CC:DD:EE:FF");
  for (const char* text : {"aa-bb-cc-dd-ee-ff", "aabb.ccdd.eeff", "AABBCCDDEEFF", "x AA BB CC DD EE FF !"})
    EXPECT_EQ(magic_packet(text), same) << text;
  for (const char* text : {"", "AABBCCDDEE", "AABBCCDDEEFF0011", "MAC AA:BB:CC:DD:EE:FF"}) {
    EXPECT_FALSE(magic_packet(text)) << text;
    try {
      wake_on_lan(text);
      ADD_FAILURE() << "sent for " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Neispravna MAC adresa");
    }
  }
}

TEST(WolLab, PacketArrivesAtAListenerOnTheLan) {
  lab::TestLab lab;
  // Limited broadcast leaves by the default route's interface: the lab's.
  ASSERT_EQ(testing_support::run_shell("ip route add default dev lab0"), 0);
  auto& h = lab.add_host(lab.addr(2), "02:00:00:00:02:02");
  const std::string out = lab.tmpdir() + "/wol.bin";
  lab.spawn(h, {"python3", "-c",
                "import socket,sys\n"
                "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                "s.bind(('0.0.0.0',9))\n"
                "d,a=s.recvfrom(2048)\n"
                "open(sys.argv[1],'wb').write(d)\n",
                out});
  // Sends only once port 9 shows a listening UDP socket, polling up to 50 times at 0.1 s;
  // otherwise the datagram could arrive before the bind and be lost.
  ASSERT_EQ(lab.exec(h, "for i in $(seq 50); do ss -Hlun 'sport = :9' | grep -q . && exit 0; sleep 0.1; done; exit 1"), 0);
  wake_on_lan("00-11-22-33-44-55");
  std::string got;
  // The listener may not have written the file yet, or only part of it, so the file is reread
  // every 0.1 s for up to about 5 s until all 102 bytes are there.
  for (int i = 0; i < 50 && got.size() < 102; ++i) {
    FILE* f = std::fopen(out.c_str(), "rb");
    if (f) {
      char buf[256];
      got.assign(buf, std::fread(buf, 1, sizeof buf, f));
      std::fclose(f);
    }
    if (got.size() < 102) ::usleep(100000);
  }
  // This is the same MAC as the dashed text sent above, so the received bytes must equal this
  // packet.
  const auto p = magic_packet("001122334455");
  EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(p->data()), p->size()));
}

}  // namespace
}  // namespace corvana::netcore
