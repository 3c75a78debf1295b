#include "netcore/reverse_dns.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>

#include "platform/udp_query.hpp"
#include "util/byte_reader.hpp"
#include "util/mutex.hpp"
#include "util/byte_writer.hpp"
#include "util/text.hpp"

namespace corvana::netcore {

namespace {

constexpr uint16_t kTypeCname = 5;
constexpr uint16_t kTypePtr = 12;
constexpr uint16_t kClassIn = 1;
constexpr uint16_t kDnsPort = 53;
constexpr size_t kAnswerMax = 1500;
// A name is at most 255 bytes on the wire (RFC 1035, 3.1); a chain of
// compression pointers longer than this is a loop.
constexpr size_t kMaxWireName = 255;
constexpr int kMaxPointerHops = 64;
constexpr unsigned kMaxRecords = 256;
constexpr size_t kMaxServers = 3;  // glibc's MAXNS

using Labels = std::vector<std::string>;

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Calls f(line) for each line, cut at a comment mark.
template <typename F>
void each_line(std::string_view text, std::string_view comment_marks, F f) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    const size_t mark = line.find_first_of(comment_marks);
    if (mark != std::string_view::npos) line = line.substr(0, mark);
    f(line);
    start = end + 1;
  }
}

// "N" as a decimal number, nothing for anything else.
std::optional<int> small_number(std::string_view s) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

Labels reverse_labels(uint32_t addr) {
  return {std::to_string(addr & 0xff), std::to_string(addr >> 8 & 0xff), std::to_string(addr >> 16 & 0xff),
          std::to_string(addr >> 24), "in-addr", "arpa"};
}

bool same_name(const Labels& a, const Labels& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

struct NameAt {
  Labels labels;
  size_t end = 0;  // the offset after the name where it starts (before any pointer)
};

// The name at off, following compression pointers (RFC 1035, 4.1.4) with a
// hop cap; nothing when it runs past the message, loops, is too long or uses
// a label type other than a length or a pointer.
std::optional<NameAt> read_name(std::string_view msg, size_t off) {
  NameAt out;
  bool jumped = false;
  size_t wire = 0;
  int hops = 0;
  for (;;) {
    const auto len = ByteReader::byte_at(msg, off);
    if (!len) return std::nullopt;
    if ((*len & 0xc0) == 0xc0) {
      const auto low = ByteReader::byte_at(msg, off + 1);
      if (!low || ++hops > kMaxPointerHops) return std::nullopt;
      if (!jumped) out.end = off + 2;
      jumped = true;
      off = static_cast<size_t>((*len & 0x3f) << 8 | *low);
      continue;
    }
    if ((*len & 0xc0) != 0) return std::nullopt;
    wire += 1 + *len;
    if (wire > kMaxWireName) return std::nullopt;
    if (*len == 0) {
      if (!jumped) out.end = off + 1;
      return out;
    }
    if (off + 1 + *len > msg.size()) return std::nullopt;
    out.labels.emplace_back(msg.substr(off + 1, *len));
    off += 1 + *len;
  }
}

// A host name as the resolver accepts one (glibc's res_hnok): every byte a
// letter, digit, '-' or '_', and no leading '-'.
bool is_host_name(const Labels& name) {
  if (name.empty()) return false;
  if (name.front().front() == '-') return false;
  for (const std::string& label : name)
    for (char c : label) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
      if (!ok) return false;
    }
  return true;
}

std::string dotted(const Labels& name) {
  std::string out;
  for (const std::string& label : name) {
    if (!out.empty()) out += '.';
    out += label;
  }
  return out;
}

uint16_t random_id() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<uint16_t>(gen() & 0xffff);
}

// Name servers that have stopped answering. A server whose last
// kSilentAfter questions all went unanswered (no datagram from it within
// their waits, or an unreachable error) is taken for silent: every question
// passes it by, except one at a time, at most every `every` seconds, that
// still goes to it. Any
// datagram from it ends that. Without this, a scan of a site whose name
// server is gone (a laptop brought from another office) would hold every
// record build for the resolver's whole time-out, one host after another.
class ServerSilence {
 public:
  static constexpr int kSilentAfter = 3;
  using Clock = std::chrono::steady_clock;

  // Whether a question may go to the server now. A true answer with *probe
  // set makes the caller the silent server's one question; it then owes
  // end_probe().
  bool may_ask(uint32_t server, Clock::duration every, bool* probe) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    *probe = false;
    const auto it = servers_.find(server);
    if (it == servers_.end() || it->second.unanswered < kSilentAfter) return true;
    State& s = it->second;
    const auto now = Clock::now();
    if (s.probing || now < s.next_probe) return false;
    s.probing = true;
    s.every = every;
    *probe = true;
    return true;
  }
  void end_probe(uint32_t server) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    const auto it = servers_.find(server);
    if (it == servers_.end()) return;
    it->second.probing = false;
    it->second.next_probe = Clock::now() + it->second.every;
  }
  void heard(uint32_t server) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    const auto it = servers_.find(server);
    if (it != servers_.end()) it->second.unanswered = 0;
  }
  void unanswered(uint32_t server, Clock::duration every) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (servers_.size() >= kMaxKept && !servers_.count(server)) servers_.clear();
    State& s = servers_[server];
    if (s.unanswered >= kSilentAfter) return;
    if (++s.unanswered == kSilentAfter) s.next_probe = Clock::now() + every;
    s.every = every;
  }

 private:
  static constexpr size_t kMaxKept = 64;  // resolv.conf may change; the memory stays small
  struct State {
    int unanswered = 0;
    bool probing = false;
    Clock::time_point next_probe{};
    Clock::duration every{};
  };
  Mutex mu_;
  std::map<uint32_t, State> servers_ GUARDED_BY(mu_);
};

ServerSilence& server_silence() {
  static ServerSilence* silence = new ServerSilence();  // never destroyed: lookups may outlive main
  return *silence;
}

// Ends a silent server's probe on every way out of a wait.
class ProbeGuard {
 public:
  ProbeGuard(uint32_t server, bool probe) : server_(server), probe_(probe) {}
  ~ProbeGuard() {
    if (probe_) server_silence().end_probe(server_);
  }
  ProbeGuard(const ProbeGuard&) = delete;
  ProbeGuard& operator=(const ProbeGuard&) = delete;

 private:
  uint32_t server_;
  bool probe_;
};

// One PTR question to the servers in the resolver's order and with its
// time-outs: attempt after attempt, each server in turn, the first one waiting
// the time-out and the later ones the time-out doubled per place, divided by
// the number of servers (at least 1 s), as glibc's res_send does. An answer
// from any server already asked counts. A silent server (ServerSilence) is passed by.
std::optional<std::string> ask_dns(uint32_t addr, const ResolverConfig& config) {
  if (config.servers.empty()) return std::nullopt;
  static std::atomic<unsigned> rotation{0};
  const size_t n = config.servers.size();
  const size_t first = config.rotate ? rotation++ % n : 0;
  auto sock = platform::UdpQuery::open();
  if (!sock) return std::nullopt;
  const uint16_t id = random_id();
  const std::string query = ptr_query(id, addr);
  std::vector<bool> asked(n, false);
  std::vector<bool> failed(n, false);
  for (int attempt = 0; attempt < config.attempts; ++attempt) {
    for (size_t i = 0; i < n; ++i) {
      const size_t s = (first + i) % n;
      if (failed[s]) continue;
      if (platform::current_wait_limits().ended()) return std::nullopt;
      // A silent server is asked again after twice its time-out.
      const auto every = std::chrono::seconds(2 * config.timeout_s);
      bool probe = false;
      if (!server_silence().may_ask(config.servers[s], every, &probe)) continue;
      const ProbeGuard guard(config.servers[s], probe);
      int seconds = config.timeout_s << i;
      if (i > 0) seconds /= static_cast<int>(n);
      if (seconds <= 0) seconds = 1;
      if (!sock->send_to(config.servers[s], kDnsPort, query)) {
        failed[s] = true;
        continue;
      }
      asked[s] = true;
      bool heard = false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      for (;;) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
          if (!heard) server_silence().unanswered(config.servers[s], every);
          break;
        }
        const platform::UdpQuery::Datagram d = sock->receive(kAnswerMax, left);
        if (d.status == platform::IoStatus::kTimeout) {
          // A wait cut short by the caller's limits says nothing of the server.
          if (!heard && !platform::current_wait_limits().ended()) server_silence().unanswered(config.servers[s], every);
          break;
        }
        if (d.status != platform::IoStatus::kOk) {
          // A port or host unreachable: this server is not there (a host
          // unreachable comes only after the neighbour's own time-out).
          if (!heard) server_silence().unanswered(config.servers[s], every);
          failed[s] = true;
          break;
        }
        size_t from = n;
        for (size_t k = 0; k < n; ++k)
          if (asked[k] && config.servers[k] == d.from) from = k;
        if (from == n) continue;
        server_silence().heard(d.from);
        if (from == s) heard = true;
        const PtrAnswer a = parse_ptr_answer(d.bytes, id, addr);
        if (a.kind == PtrAnswer::Kind::kForeign) continue;
        if (a.kind == PtrAnswer::Kind::kName) return a.name;
        if (a.kind == PtrAnswer::Kind::kNoName) return std::string();
        failed[from] = true;  // server failure: the next server is asked
        if (from == s) break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

ResolverConfig parse_resolv_conf(std::string_view text) {
  ResolverConfig c;
  each_line(text, "#;", [&](std::string_view line) {
    const auto w = words(line);
    if (w.empty()) return;
    if (w[0] == "nameserver" && w.size() >= 2) {
      if (c.servers.size() >= kMaxServers) return;
      // The address must be the whole word, in the dotted form.
      const auto addr = platform::parse_ipv4(std::string(w[1]));
      if (addr) c.servers.push_back(*addr);
      return;
    }
    if (w[0] != "options") return;
    for (size_t i = 1; i < w.size(); ++i) {
      const std::string_view o = w[i];
      if (o.substr(0, 8) == "timeout:") {
        if (const auto v = small_number(o.substr(8))) c.timeout_s = std::min(std::max(*v, 1), 30);
      } else if (o.substr(0, 9) == "attempts:") {
        if (const auto v = small_number(o.substr(9))) c.attempts = std::min(std::max(*v, 1), 5);
      } else if (o == "rotate") {
        c.rotate = true;
      }
    }
  });
  if (c.servers.empty()) c.servers.push_back(0x7F000001U);
  return c;
}

std::vector<HostsSource> parse_hosts_sources(std::string_view nsswitch) {
  std::optional<std::vector<HostsSource>> found;
  each_line(nsswitch, "#", [&](std::string_view line) {
    if (found) return;
    const auto w = words(line);
    if (w.empty() || w[0].substr(0, 6) != "hosts:") return;
    std::vector<HostsSource> out;
    std::vector<std::string_view> items;
    if (w[0].size() > 6) items.push_back(w[0].substr(6));
    items.insert(items.end(), w.begin() + 1, w.end());
    bool in_action = false;
    for (std::string_view item : items) {
      // Actions such as [NOTFOUND=return] may hold spaces: skip to the ']'.
      if (!in_action && !item.empty() && item.front() == '[') in_action = true;
      if (in_action) {
        if (item.back() == ']') in_action = false;
        continue;
      }
      if (item == "files") out.push_back(HostsSource::kFiles);
      if (item == "dns") out.push_back(HostsSource::kDns);
    }
    found = out;
  });
  if (found) return *found;
  return {HostsSource::kDns, HostsSource::kFiles};
}

std::optional<std::string> hosts_file_name(std::string_view hosts, uint32_t addr) {
  std::optional<std::string> name;
  each_line(hosts, "#", [&](std::string_view line) {
    if (name) return;
    const auto w = words(line);
    if (w.size() < 2) return;
    const auto a = platform::parse_ipv4(std::string(w[0]));
    if (a && *a == addr) name = std::string(w[1]);
  });
  return name;
}

std::string ptr_query(uint16_t id, uint32_t addr) {
  std::string q;
  append_be16(q, id);
  append_be16(q, 0x0100);  // a standard query, recursion desired
  append_be16(q, 1);
  append_be16(q, 0);
  append_be16(q, 0);
  append_be16(q, 0);
  for (const std::string& label : reverse_labels(addr)) {
    q += static_cast<char>(label.size());
    q += label;
  }
  q += '\0';
  append_be16(q, kTypePtr);
  append_be16(q, kClassIn);
  return q;
}

PtrAnswer parse_ptr_answer(std::string_view msg, uint16_t id, uint32_t addr) {
  PtrAnswer out;
  ByteReader r(msg);
  const auto mid = r.be16();
  const auto flags = r.be16();
  const auto qd = r.be16();
  const auto an = r.be16();
  const auto ns = r.be16();
  const auto ar = r.be16();
  if (!mid || !flags || !qd || !an || !ns || !ar) return out;
  if (*mid != id || (*flags & 0x8000) == 0 || (*flags >> 11 & 0xf) != 0) return out;
  const unsigned rcode = *flags & 0x000f;
  const Labels want = reverse_labels(addr);
  size_t off = r.pos();
  if (*qd == 0) {
    // Some servers leave the question out of an error answer.
    if (rcode == 0) return out;
  } else {
    if (*qd != 1) return out;
    const auto q = read_name(msg, off);
    if (!q) return out;
    ByteReader qr(msg, q->end);
    const auto type = qr.be16();
    const auto cls = qr.be16();
    if (!type || !cls || *type != kTypePtr || *cls != kClassIn || !same_name(q->labels, want)) return out;
    off = qr.pos();
  }
  if (rcode == 2 || rcode == 4 || rcode == 5) {
    out.kind = PtrAnswer::Kind::kServerFailure;
    return out;
  }
  out.kind = PtrAnswer::Kind::kNoName;
  if (rcode != 0) return out;
  // The answer section only; a CNAME whose owner is the name sought moves the
  // search to its target.
  Labels expected = want;
  for (unsigned i = 0; i < *an && i < kMaxRecords; ++i) {
    const auto owner = read_name(msg, off);
    if (!owner) return out;
    ByteReader rr(msg, owner->end);
    const auto type = rr.be16();
    const auto cls = rr.be16();
    if (!type || !cls || rr.remaining() < 6) return out;
    rr.skip(4);  // TTL
    const auto rdlength = rr.be16();
    const size_t rdata = rr.pos();
    if (!rdlength || rr.remaining() < *rdlength) return out;
    off = rdata + *rdlength;
    if (*cls != kClassIn || !same_name(owner->labels, expected)) continue;
    if (*type == kTypeCname) {
      const auto target = read_name(msg.substr(0, off), rdata);
      if (!target) return out;
      expected = target->labels;
    } else if (*type == kTypePtr) {
      const auto target = read_name(msg.substr(0, off), rdata);
      if (!target || !is_host_name(target->labels)) return out;
      out.kind = PtrAnswer::Kind::kName;
      out.name = dotted(target->labels);
      return out;
    }
  }
  return out;
}

std::string reverse_lookup_with(uint32_t addr, const platform::ResolverFiles& files) {
  try {
    for (const HostsSource source : parse_hosts_sources(files.nsswitch)) {
      if (platform::current_wait_limits().ended()) return "";
      if (source == HostsSource::kFiles) {
        if (auto name = hosts_file_name(files.hosts, addr)) return *name;
      } else {
        const auto name = ask_dns(addr, parse_resolv_conf(files.resolv_conf));
        if (name && !name->empty()) return *name;
      }
    }
  } catch (...) {
    return "";  // no name rather than a failure across the network edge
  }
  return "";
}

}  // namespace corvana::netcore
