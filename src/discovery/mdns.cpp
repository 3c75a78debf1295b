/*
 * Discovers hosts by multicast DNS. One query asks for PTR records of a fixed list of service
 * names, with unicast replies allowed. Every answer is parsed under hard bounds into lower-case
 * names and TXT strings. MdnsCollector folds these per sender into a label, a friendly name, a
 * model and a list of service types, and skips this computer's own queries. mdns_discover runs the
 * listen on port 5353 in the group and returns the collector's finished map.
 */
#include "discovery/mdns.hpp"

#include "platform/platform.hpp"
#include "util/byte_reader.hpp"
#include "util/byte_writer.hpp"
#include "util/text.hpp"

namespace corvana::discovery {
namespace {

// kMaxPointers bounds the jumps in one name. 255 is the wire-length limit of a name. 127 labels is
// the most that fit in it, since each label takes at least 2 bytes and the root byte 1.
constexpr int kMaxPointers = 60;
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxLabels = 127;
// A message of at most 9000 bytes holds a few dozen names in honest use.
constexpr size_t kMaxNamesPerMessage = 128;
constexpr size_t kMaxTxtPerMessage = 128;
// Caps the service-type names kept for one host, across all its answers.
constexpr size_t kMaxServicesPerSender = 64;
// Length of the joined services text, cut at UTF-8 character boundaries.
constexpr size_t kServicesChars = 120;
constexpr uint16_t kTypePtr = 12, kTypeTxt = 16, kTypeSrv = 33;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Reads out of range as 0, so a truncated header gives zero counts rather than garbage.
uint16_t be16_at(std::string_view msg, size_t off) {
  ByteReader r(msg, off);
  return r.be16().value_or(0);
}

// MDNS_MAP order is the priority. The first row whose pattern occurs in any name wins, so a host
// with both "_ipp" and "_ssh" names gets the "_ipp" row's label.
std::string label_for(const std::set<std::string>& names) {
  for (const MdnsMapRow& row : MDNS_MAP)
    for (const std::string& n : names)
      if (n.find(row.pattern) != std::string::npos) return row.label;
  return "";
}

// Takes the first suitable name in sorted set order, dropping the 6 characters of ".local". For
// example, "printer.local" gives "printer"; service and instance names are excluded.
std::string friendly_name(const std::set<std::string>& names) {
  for (const std::string& n : names)
    if (ends_with(n, ".local") && !starts_with(n, "_") && n.find("._") == std::string::npos)
      return field_text(n.substr(0, n.size() - 6));
  return "";
}

// The key is matched case-insensitively, but the value keeps its case: "MD=Foo" gives "Foo". The
// first matching TXT string wins.
std::string model_of(const std::vector<std::string>& txt) {
  for (const std::string& t : txt) {
    const std::string lower = to_lower(t);
    if (starts_with(lower, "model=") || starts_with(lower, "md=") || starts_with(lower, "am="))
      return field_text(t.substr(t.find('=') + 1));
  }
  return "";
}

}  // namespace

// Each name becomes one PTR question; the first is the DNS-SD query that lists service types.
const std::array<const char*, 23> MDNS_SERVICES = {
    "_services._dns-sd._udp.local", "_apple-mobdev2._tcp.local",  "_companion-link._tcp.local",
    "_airplay._tcp.local",          "_raop._tcp.local",           "_touch-able._tcp.local",
    "_googlecast._tcp.local",       "_androidtvremote2._tcp.local", "_adb-tls-connect._tcp.local",
    "_home-assistant._tcp.local",   "_esphome._tcp.local",        "_shelly._tcp.local",
    "_hap._tcp.local",              "_spotify-connect._tcp.local", "_sonos._tcp.local",
    "_printer._tcp.local",          "_ipp._tcp.local",            "_pdl-datastream._tcp.local",
    "_http._tcp.local",             "_workstation._tcp.local",    "_ssh._tcp.local",
    "_smb._tcp.local",              "_device-info._tcp.local",
};

const std::array<MdnsMapRow, 19> MDNS_MAP = {{
    {"_apple-mobdev2", "Apple uredaj (iPhone/iPad/Mac)"},
    {"_companion-link", "Apple uredaj (iOS/Mac)"},
    {"_airplay", "AirPlay (Apple TV/HomePod)"},
    {"_raop", "AirPlay zvucnik"},
    {"_androidtvremote2", "Android TV"},
    {"_adb-tls-connect", "Android uredaj"},
    {"_googlecast", "Chromecast / Google"},
    {"_home-assistant", "Home Assistant"},
    {"_esphome", "ESPHome (Home Assistant)"},
    {"_shelly", "Shelly (pametni relej)"},
    {"_hap", "HomeKit uredaj"},
    {"_sonos", "Sonos zvucnik"},
    {"_spotify-connect", "Spotify uredaj"},
    {"_pdl-datastream", "Pisac"},
    {"_ipp", "Pisac"},
    {"_printer", "Pisac"},
    {"_ssh", "Linux / SSH"},
    {"_smb", "Dijeljenje datoteka"},
    {"_workstation", "Racunalo"},
}};

// The header has id 0 and flags 0, the question count equals the service count, and the three
// record counts are zero.
std::string _build_mdns_query() {
  std::string q;
  append_be16(q, 0);  // identifier
  append_be16(q, 0);  // flags: a standard query
  append_be16(q, static_cast<uint16_t>(MDNS_SERVICES.size()));
  append_be16(q, 0);
  append_be16(q, 0);
  append_be16(q, 0);
  for (const char* service : MDNS_SERVICES) {
    std::string_view name(service);
    // Splits on dots into length-prefixed labels, so "_ipp._tcp.local" becomes 4 "_ipp", 4 "_tcp",
    // 5 "local" and then the zero root byte.
    while (!name.empty()) {
      const size_t dot = name.find('.');
      const std::string_view label = name.substr(0, dot);
      q += static_cast<char>(label.size());
      q += label;
      name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    }
    q += '\0';
    append_be16(q, kTypePtr);
    append_be16(q, 0x8001);  // class IN with the unicast-response bit (RFC 6762 5.4)
  }
  return q;
}

// Returns the dotted name and the offset just past it in the message. That offset follows the
// first pointer when the name jumped, else the root byte. A truncated name, a looping name or one
// that is too long ends the read early with the labels read so far, never an error.
NameRead _read_name(std::string_view msg, size_t off) {
  std::vector<std::string> labels;
  bool jumped = false;
  size_t end = off;
  int pointers = 0;
  size_t wire = 1;        // the name's length in wire form, its root byte included (RFC 1035 2.3.4)
  size_t segment = off;   // where the labels now being read began
  while (off < msg.size()) {
    const auto b = static_cast<uint8_t>(msg[off]);
    if (b == 0) {
      off += 1;
      break;
    }
    if ((b & 0xC0) == 0xC0) {  // compression pointer (RFC 1035 4.1.4)
      const auto low = ByteReader::byte_at(msg, off + 1);
      if (!low) break;
      const size_t target = static_cast<size_t>(b & 0x3F) * 256 + *low;
      // Only the first pointer fixes where the name ends in the message; later pointers lie inside
      // earlier data.
      if (!jumped) end = off + 2;
      jumped = true;
      // A pointer names an earlier occurrence: it must point before every
      // byte of this name read so far, so that no name can visit a byte twice.
      if (target >= segment || ++pointers > kMaxPointers) break;
      off = segment = target;
      continue;
    }
    // Any other value is a label length, 64 to 191 included.
    if (labels.size() >= kMaxLabels || wire + 1 + b > kMaxNameBytes) break;
    wire += 1 + b;
    labels.push_back(decode_utf8_lossy(ByteReader::slice(msg, off + 1, b)));
    off += 1 + b;
  }
  // Without a pointer, the name ends after its root byte, or where reading stopped.
  if (!jumped) end = off;
  return {join(labels, "."), end};
}

// Reads the questions, then the answer, authority and additional sections as one run of records.
// All names go into one set, and TXT strings into a list. Parsing stops at the first record that
// does not fit, and keeps what was read.
MdnsParse _parse_mdns(std::string_view msg) {
  MdnsParse out;
  const auto add = [&out](const std::string& name) {
    // Names are lowered, and duplicates collapse; once 128 distinct names are held, new ones are
    // dropped.
    if (out.names.size() < kMaxNamesPerMessage) out.names.insert(to_lower(name));
  };
  if (msg.size() < 12) return out;
  const uint32_t questions = be16_at(msg, 4);
  // Summed in 32 bits, so three counts of 65535 cannot wrap.
  const uint32_t records = uint32_t{be16_at(msg, 6)} + be16_at(msg, 8) + be16_at(msg, 10);
  size_t off = 12;
  for (uint32_t i = 0; i < questions; ++i) {
    if (off >= msg.size()) {  // every further question name reads as the empty name
      add("");
      break;
    }
    const NameRead n = _read_name(msg, off);
    add(n.name);
    // Skips type and class. An offset past the end is caught by the records loop.
    off = n.end + 4;  // type and class
  }
  for (uint32_t i = 0; i < records; ++i) {
    const NameRead owner = _read_name(msg, off);
    add(owner.name);
    off = owner.end;
    // A record header needs 10 bytes: type, class, a 4-byte TTL and the data length.
    if (off > msg.size() || msg.size() - off < 10) break;
    const uint16_t type = be16_at(msg, off);
    const uint16_t length = be16_at(msg, off + 8);
    const size_t data = off + 10;
    if (type == kTypePtr) {
      add(_read_name(msg, data).name);
    } else if (type == kTypeSrv) {
      add(_read_name(msg, data + 6).name);  // after priority, weight, port
    } else if (type == kTypeTxt) {
      const std::string_view rdata = ByteReader::slice(msg, data, length);
      ByteReader r(rdata);
      while (!r.at_end() && out.txt.size() < kMaxTxtPerMessage) {
        const uint8_t n = *r.u8();
        out.txt.push_back(decode_utf8_lossy(r.take(n)));
      }
    }
    // The next record starts where the stated data length says, whatever the data held.
    off = data + length;
  }
  return out;
}

// Returns whether the datagram was taken into a record.
bool MdnsCollector::offer(std::string_view datagram, const std::string& sender) {
  // The scanning computer's own questions are no answers: the listener's query
  // coming back through the multicast loopback, and the reverse-name queries
  // that the record builds send (RFC 1035 4.1.1: QR clear is a query). An
  // answer from this computer's own responder still counts.
  const bool query = datagram.size() >= 3 && (static_cast<uint8_t>(datagram[2]) & 0x80) == 0;
  // Filtering needs the own address; when it is unknown, every datagram is parsed.
  if (!own_address_.empty() && sender == own_address_ && (datagram == own_query_ || query)) return false;
  const MdnsParse parsed = _parse_mdns(datagram);
  if (parsed.names.empty()) return false;
  const std::string label = label_for(parsed.names);
  const std::string name = friendly_name(parsed.names);
  const std::string model = model_of(parsed.txt);
  // New senders are refused once the listener's entry limit is reached; known senders keep
  // updating.
  if (!records_.contains(sender) && records_.size() >= netcore::kMaxListenerEntries) return false;
  Work& w = records_.at(sender);
  // The first non-empty value of each field wins.
  if (!label.empty() && w.info.label.empty()) w.info.label = label;
  if (!name.empty() && w.info.name.empty()) w.info.name = name;
  if (!model.empty() && w.info.model.empty()) w.info.model = model;
  // Only service-type names (a leading "_" and ending ".local") go into services.
  for (const std::string& n : parsed.names)
    if (starts_with(n, "_") && ends_with(n, ".local") && w.services.size() < kMaxServicesPerSender)
      w.services.insert(n);
  return true;
}

netcore::ResultMap<MdnsInfo> MdnsCollector::finish() const {
  netcore::ResultMap<MdnsInfo> out;
  for (const auto& [ip, w] : records_) {
    MdnsInfo info = w.info;
    std::vector<std::string> list(w.services.begin(), w.services.end());
    // Sorted by the set, joined with commas and cut to 120 characters.
    info.services = utf8_prefix(join(list, ","), kServicesChars);
    out.put(ip, std::move(info));
  }
  return out;
}

netcore::ResultMap<MdnsInfo> mdns_discover(double duration, netcore::ListenReport* report) {
  // The local address used toward the group identifies this computer's own datagrams; when there
  // is none, the collector gets "".
  const auto own = platform::udp_local_address(netcore::MDNS_ADDR, 5353);
  MdnsCollector collector(own ? platform::format_ipv4(*own) : "");
  netcore::ListenPlan plan;
  plan.bind = netcore::BindRule::kWellKnownWithGroup;
  plan.port = 5353;
  plan.group = netcore::MDNS_ADDR;
  plan.ttl = netcore::TtlTiming::kAfterBind;
  plan.buffer = 9000;
  plan.probes = {{_build_mdns_query(), netcore::MDNS_ADDR, 5353}};
  const auto r = netcore::listen_udp(plan, duration, [&](std::string_view data, const std::string& sender) {
    return collector.offer(data, sender);
  });
  if (report) *report = r;
  return collector.finish();
}

}  // namespace corvana::discovery
