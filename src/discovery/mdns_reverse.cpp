/*
 * Builds the unicast reverse PTR question for one IPv4 address and reads the host name from the
 * answer. The query spells reverse_name's text as plain labels. The parser checks the header,
 * steps over the questions, then walks the remaining records with _read_name until a PTR record
 * owned by the same reverse name gives a non-empty cleaned name.
 */
#include "discovery/mdns_reverse.hpp"

#include "discovery/mdns.hpp"
#include "util/byte_reader.hpp"
#include "util/byte_writer.hpp"
#include "util/text.hpp"

namespace corvana::discovery {

namespace {

constexpr uint16_t kTypePtr = 12;
constexpr uint16_t kClassIn = 1;
constexpr size_t kMaxName = 63;
// Caps both the questions skipped and the records examined, so the work stays bounded whatever
// counts the header claims.
constexpr unsigned kMaxRecords = 64;

std::string printable_lower(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7f) out += c;
  }
  out = ascii_lower(out);
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out.substr(0, kMaxName);
}

}  // namespace

// The lowest byte comes first: 0xC0A80105 gives "5.1.168.192.in-addr.arpa".
std::string reverse_name(uint32_t addr) {
  return std::to_string(addr & 0xff) + "." + std::to_string(addr >> 8 & 0xff) + "." +
         std::to_string(addr >> 16 & 0xff) + "." + std::to_string(addr >> 24) + ".in-addr.arpa";
}

std::string mdns_reverse_query(uint16_t id, uint32_t addr) {
  std::string q;
  append_be16(q, id);
  append_be16(q, 0);
  append_be16(q, 1);
  append_be16(q, 0);
  append_be16(q, 0);
  append_be16(q, 0);
  const std::string name = reverse_name(addr);
  size_t start = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    q += static_cast<char>(dot - start);
    q.append(name, start, dot - start);
    start = dot + 1;
  }
  q += '\0';
  append_be16(q, kTypePtr);
  append_be16(q, kClassIn);
  return q;
}

std::optional<std::string> parse_mdns_reverse_answer(std::string_view msg, uint16_t id, uint32_t addr) {
  ByteReader r(msg);
  const auto mid = r.be16();
  const auto flags = r.be16();
  const auto qd = r.be16();
  const auto an = r.be16();
  const auto ns = r.be16();
  const auto ar = r.be16();
  if (!mid || !flags || !qd || !an || !ns || !ar) return std::nullopt;
  // Only a response (top flag bit) with the expected id and a zero error code is read.
  if (*mid != id || (*flags & 0x8000) == 0 || (*flags & 0x000f) != 0) return std::nullopt;
  const std::string want = reverse_name(addr);
  size_t off = r.pos();
  for (unsigned i = 0; i < *qd && i < kMaxRecords; ++i) {
    const NameRead n = _read_name(msg, off);
    off = n.end + 4;
    if (off > msg.size()) return std::nullopt;
  }
  // Summed as unsigned so the three 16-bit counts cannot wrap.
  const unsigned records = static_cast<unsigned>(*an) + *ns + *ar;
  for (unsigned i = 0; i < records && i < kMaxRecords; ++i) {
    const NameRead owner = _read_name(msg, off);
    ByteReader rr(msg, owner.end);
    const auto type = rr.be16();
    const auto cls = rr.be16();
    if (!type || !cls || rr.remaining() < 6) return std::nullopt;
    rr.skip(4);  // TTL
    const auto rdlength = rr.be16();
    const size_t rdata = rr.pos();
    if (!rdlength || rr.remaining() < *rdlength) return std::nullopt;
    // off moves past the record before the filter below, so a skipped record is stepped over
    // whole.
    off = rdata + *rdlength;
    // The top bit of the class is mDNS's cache-flush bit.
    if (*type != kTypePtr || (*cls & 0x7fff) != kClassIn || ascii_lower(owner.name) != want) continue;
    // The view ends with this record's data, so the target cannot run beyond it, while pointers
    // back to earlier bytes still resolve.
    const NameRead target = _read_name(msg.substr(0, rdata + *rdlength), rdata);
    std::string name = printable_lower(target.name);
    // An empty cleaned name goes on to the next record rather than ending the search.
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

}  // namespace corvana::discovery
