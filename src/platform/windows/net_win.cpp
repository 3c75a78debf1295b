// Windows: the local address towards a host, reverse lookups, this
// computer's IPv4 interfaces (GetAdaptersAddresses) and the neighbour table
// (GetIpNetTable2, else `arp -a`).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "platform/raw_arp.hpp"
#include "platform/windows/sockets_win.hpp"
#include "platform/windows/wide.hpp"

namespace corvana::platform {
namespace {

// The adapter list, grown until it fits; nullptr when it cannot be read.
std::unique_ptr<unsigned char[]> adapter_list() {
  ULONG size = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto buf = std::make_unique<unsigned char[]>(size);
    const ULONG rc = GetAdaptersAddresses(
        AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER, nullptr,
        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()), &size);
    if (rc == NO_ERROR) return buf;
    if (rc != ERROR_BUFFER_OVERFLOW) return nullptr;
  }
  return nullptr;
}

uint32_t mask_of(int prefix) { return prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFU : ~(0xFFFFFFFFU >> prefix); }

// "Reachable", "stale" and "permanent" entries hold a confirmed address, and
// so do those being checked again ("delay", "probe"): the entries that Linux
// marks complete (flags 0x2).
bool complete(NL_NEIGHBOR_STATE state) {
  return state == NlnsReachable || state == NlnsStale || state == NlnsPermanent || state == NlnsDelay ||
         state == NlnsProbe;
}

// The table in the form of /proc/net/arp, so that one parser reads both
// systems' tables:
//   IP address       HW type     Flags       HW address            Mask     Device
// The table also lists multicast and broadcast groups as permanent entries
// with group MAC addresses (the group bit set); these are no neighbours and
// are left out.
bool native_neighbour_text(std::string* out) {
  MIB_IPNET_TABLE2* table = nullptr;
  if (GetIpNetTable2(AF_INET, &table) != NO_ERROR || !table) return false;
  std::string text = "IP address       HW type     Flags       HW address            Mask     Device\n";
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPNET_ROW2& row = table->Table[i];
    if (row.Address.si_family != AF_INET) continue;
    const uint32_t ip = ntohl(row.Address.Ipv4.sin_addr.s_addr);
    const bool has_mac = row.PhysicalAddressLength == 6;
    if (has_mac && (row.PhysicalAddress[0] & 0x01)) continue;
    char mac[18] = "00:00:00:00:00:00";
    if (has_mac)
      std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", row.PhysicalAddress[0],
                    row.PhysicalAddress[1], row.PhysicalAddress[2], row.PhysicalAddress[3], row.PhysicalAddress[4],
                    row.PhysicalAddress[5]);
    char device[IF_MAX_STRING_SIZE + 1] = "";
    if (ConvertInterfaceLuidToNameA(&row.InterfaceLuid, device, sizeof device) != NO_ERROR || !device[0])
      std::snprintf(device, sizeof device, "if%lu", static_cast<unsigned long>(row.InterfaceIndex));
    const bool flag = has_mac && complete(row.State);
    char line[128 + IF_MAX_STRING_SIZE];
    std::snprintf(line, sizeof line, "%-16s 0x1         %-11s %-21s *        %s\n", format_ipv4(ip).c_str(),
                  flag ? "0x2" : "0x0", mac, device);
    text += line;
  }
  FreeMibTable(table);
  *out = std::move(text);
  return true;
}

}  // namespace

std::optional<uint32_t> udp_local_address(uint32_t addr, uint16_t port) {
  win::BudgetSocket sock(SOCK_DGRAM, IPPROTO_UDP);
  if (sock.get() == INVALID_SOCKET) return std::nullopt;
  const sockaddr_in sa = win::ipv4_address(addr, port);
  if (connect(sock.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return std::nullopt;
  sockaddr_in local{};
  int len = sizeof local;
  if (getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
  return ntohl(local.sin_addr.s_addr);
}

std::string reverse_lookup(uint32_t addr) {
  if (!win::winsock_ready()) return "";
  const sockaddr_in sa = win::ipv4_address(addr, 0);
  wchar_t host[NI_MAXHOST];
  if (GetNameInfoW(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, NI_MAXHOST, nullptr, 0, NI_NAMEREQD) != 0)
    return "";
  return win::narrow(host);
}

std::optional<ResolverFiles> resolver_files() { return std::nullopt; }

std::vector<InterfaceAddress> ipv4_interfaces() {
  std::vector<InterfaceAddress> out;
  const auto buf = adapter_list();
  if (!buf) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()); a; a = a->Next) {
    for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      InterfaceAddress i;
      i.name = a->FriendlyName ? win::narrow(a->FriendlyName) : std::string(a->AdapterName ? a->AdapterName : "");
      i.addr = ntohl(reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr.s_addr);
      i.prefix = u->OnLinkPrefixLength > 32 ? 32 : u->OnLinkPrefixLength;
      // Windows lists only enabled adapters; "up" is their operational state.
      i.up = a->OperStatus == IfOperStatusUp;
      i.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      out.push_back(std::move(i));
    }
  }
  return out;
}

// Windows offers no raw ARP to programs; its table keeps one MAC an address.
std::optional<std::map<uint32_t, std::vector<std::string>>> arp_answers(const std::vector<uint32_t>&, double) {
  return std::nullopt;
}

// No raw ARP socket for programs on Windows: SendARP resolves instead.
std::unique_ptr<ArpSocket> ArpSocket::open(const std::string&, uint32_t) { return nullptr; }
ArpSocket::~ArpSocket() = default;
bool ArpSocket::ask(uint32_t) { return false; }
bool ArpSocket::wait(std::chrono::steady_clock::time_point) { return false; }
std::optional<ArpSender> ArpSocket::next_reply() { return std::nullopt; }

bool drop_privileges(std::string* error) {
  *error = "not on this system";
  return false;
}

bool resolves_mac_natively(uint32_t own_addr) {
  ULONG mac[2] = {};
  ULONG size = 6;
  return SendARP(htonl(own_addr), 0, mac, &size) != ERROR_NOT_SUPPORTED;
}

std::optional<std::string> resolve_mac(uint32_t target) {
  ULONG mac[2] = {};
  ULONG size = 6;
  // SendARP asks on the interface towards the target; the system picks the source.
  if (SendARP(htonl(target), 0, mac, &size) != NO_ERROR || size != 6) return std::nullopt;
  MacBytes m;
  std::memcpy(m.data(), mac, 6);
  if (m == MacBytes{}) return std::nullopt;
  return mac_text(m);
}

bool is_on_link(uint32_t addr) {
  for (const InterfaceAddress& i : ipv4_interfaces()) {
    if (i.loopback || !i.up || i.prefix >= 32) continue;
    const uint32_t mask = mask_of(i.prefix);
    if ((i.addr & mask) == (addr & mask)) return true;
  }
  return false;
}

NeighbourText neighbour_table_text() {
  NeighbourText t;
  if (native_neighbour_text(&t.text)) return t;
  // The native table cannot be read: the system's own listing.
  t.format = NeighbourText::Format::kArpA;
  const ProcessOutput out = run_capture({"arp", "-a"});
  if (out.started) t.text = out.out;
  return t;
}

}  // namespace corvana::platform
