// The listening procedure shared by the seven discovery routines: open one UDP
// socket, set its options, bind (with the routine's fallback), send the probes,
// then receive for a fixed window and hand every datagram to the routine.
//
// A routine describes itself with a ListenPlan (bind rule, group, TTL timing,
// buffer size, probes) and a handler that parses one datagram and stores what
// it accepts in the routine's own ResultMap. listen_udp never throws: every
// failure ends the procedure with what the handler stored so far, and the
// socket is closed on every path.
//
// Datagrams longer than the receive buffer are read cut to the buffer's size
// and handed to the handler like any other (they do not end the window).
//
// Threads: each call owns its socket; the handler runs on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvana::netcore {

// The WS-Discovery group, used by SADP, Dahua and ONVIF: 239.255.255.250.
inline constexpr uint32_t MCAST = 0xEFFFFFFA;
// The mDNS group 224.0.0.251.
inline constexpr uint32_t MDNS_ADDR = 0xE00000FB;
// The limited broadcast address 255.255.255.255.
inline constexpr uint32_t LIMITED_BROADCAST = 0xFFFFFFFF;

// How the socket is bound. Every bind is to 0.0.0.0.
enum class BindRule {
  kEphemeral,               // port 0: the system picks a free port
  kWellKnownWithGroup,      // the port, then join the group; else a fresh socket on port 0, no group
  kWellKnownElseEphemeral,  // the port; else port 0
};

// When the multicast TTL (2) is set, if at all.
enum class TtlTiming { kNotSet, kBeforeBind, kAfterBind };

struct Probe {
  std::string bytes;
  uint32_t addr = 0;  // host order
  uint16_t port = 0;
};

struct ListenPlan {
  BindRule bind = BindRule::kEphemeral;
  uint16_t port = 0;   // the well-known port of the bind rules that have one
  uint32_t group = 0;  // joined by kWellKnownWithGroup
  TtlTiming ttl = TtlTiming::kNotSet;
  size_t buffer = 4096;       // the largest datagram read whole
  std::vector<Probe> probes;  // sent in order; a failed send is skipped
};

// What happened, for tests and benchmarks.
struct ListenReport {
  bool set_up = false;       // the socket was opened, configured and bound
  uint16_t local_port = 0;   // the port it was bound to
  bool joined = false;       // the group membership is in place
  size_t sent = 0;           // probes that went out
  uint64_t received = 0;     // datagrams handed to the handler
  uint64_t truncated = 0;    // of them, cut to the buffer size
  uint64_t accepted = 0;     // of them, the handler stored something
  uint64_t dropped = 0;      // answers collect_udp refused: a key not in dotted form, or over the entry cap
  bool ended_early = false;  // a receive error or a handler failure ended the window
};

// Parses one datagram from the dotted sender address and stores what it
// accepts; answers whether it stored anything. May throw: the window then ends.
using DatagramHandler = std::function<bool(std::string_view datagram, const std::string& sender)>;

// Runs the procedure for `duration` seconds, counted from the last send, with
// a receive time-out of 0.5 s; returns after at most duration + 0.5 s plus the
// handling of the last datagram. A duration of 0 or less sends the probes and
// returns without receiving. Within the calling thread's wait limits
// (platform WaitScope) the window also ends at their time limit, and within
// about 50 ms of their stop (the receives then wait in 50 ms slices); what
// was stored until then is kept.
ListenReport listen_udp(const ListenPlan& plan, double duration, const DatagramHandler& handler);

// A map from address text to a routine's record that keeps its keys in the
// order they were first stored; replacing or updating a record leaves its key
// in place.
template <class V>
class ResultMap {
 public:
  using Entry = std::pair<std::string, V>;

  // Stores the value under the key, replacing an earlier one.
  V& put(const std::string& key, V value) {
    V& slot = at(key);
    slot = std::move(value);
    return slot;
  }
  // The record under the key, created value-initialised if new.
  V& at(const std::string& key) {
    const auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) entries_.emplace_back(key, V{});
    return entries_[it->second].second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  const V* find(const std::string& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

// The most addresses one listener keeps in a window. An honest network has
// far fewer answering devices; a flood of forged answers stops here.
inline constexpr size_t kMaxListenerEntries = 1024;

// True for an IPv4 address in its one dotted form: four decimal parts of
// 0..255 without leading zeros, signs or blanks ("10.0.0.1").
bool is_dotted_ipv4(std::string_view text);

// The listening procedure of a routine whose parser gives, for one datagram
// and its sender, a (key, record) pair or nothing. The record is stored under
// its key (replacing an earlier one) unless the key is not a dotted IPv4
// address, or it is a new key while the map already holds
// kMaxListenerEntries: such answers are counted in the report's `dropped`.
// The parser must cap its fields itself. Never throws, as listen_udp.
template <class V, class Parse>
ResultMap<V> collect_udp(const ListenPlan& plan, double duration, ListenReport* report, Parse parse) {
  ResultMap<V> found;
  uint64_t dropped = 0;
  ListenReport r = listen_udp(plan, duration, [&](std::string_view data, const std::string& sender) {
    std::optional<std::pair<std::string, V>> answer = parse(data, sender);
    if (!answer) return false;
    if (!is_dotted_ipv4(answer->first) ||
        (!found.contains(answer->first) && found.size() >= kMaxListenerEntries)) {
      ++dropped;
      return false;
    }
    found.put(answer->first, std::move(answer->second));
    return true;
  });
  r.dropped = dropped;
  if (report) *report = r;
  return found;
}

// For parsers whose records are keyed by the sender: the pair, or nothing.
template <class V>
std::optional<std::pair<std::string, V>> keyed_by(const std::string& sender, std::optional<V> value) {
  if (!value) return std::nullopt;
  return std::make_pair(sender, std::move(*value));
}

}  // namespace corvana::netcore
