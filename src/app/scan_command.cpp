/*
 * Runs the command-line scan and turns its result into text. run_scan_command starts a ScanEngine
 * with the options from scan_options_json and polls it every 25 ms, drawing a progress bar. It
 * stops the engine on the first interrupt, then takes the full state once and prints it as JSON or
 * through format_scan_table. format_scan_table orders devices by numeric address and fills the
 * cells with the *_cell helpers. format_table lays them out, and a summary line and per-device
 * notes follow.
 */
#include "app/scan_command.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "netcore/sweep.hpp"
#include "netcore/vendor_registry.hpp"
#include "platform/platform.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/store/runs.hpp"
#include "util/text.hpp"

namespace corvana::app {
namespace {

// Display width of UTF-8 text, counting code points.
size_t width(const std::string& s) {
  size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte letter
  // counts once.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A cell already as wide as w or wider gets no padding.
std::string pad(const std::string& s, size_t w) { return s + std::string(w > width(s) ? w - width(s) : 0, ' '); }

void draw_progress(const scanengine::ScanState& s) {
  const int bar = 30;
  // A total of 0 gives an empty bar; 127 of 254 gives 0.5, so 15 '#' and 15 '-'.
  const double frac = s.total > 0 ? static_cast<double>(s.scanned) / static_cast<double>(s.total) : 0.0;
  const int filled = static_cast<int>(frac * bar);
  // The leading carriage return lets each draw overwrite the last, and the trailing blanks clear
  // what a longer earlier line left behind.
  std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(bar - filled), '-') + "] " + std::to_string(s.scanned) + "/" +
                     std::to_string(s.total) + "  uredaja: " + std::to_string(s.found) + "  ";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// The devices in address order (numeric, not as text: .9 before .10); the
// state lists them in the order their checks finished.
std::vector<const scanengine::DeviceRecord*> by_address(const scanengine::ScanState& state) {
  std::vector<const scanengine::DeviceRecord*> out;
  for (const auto& d : state.devices) out.push_back(&d);
  const auto key = [](const scanengine::DeviceRecord* d) {
    const auto a = platform::parse_ipv4(d->ip);
    // Addresses that do not parse get the key (1, 0) and sort after all parsed ones; stable_sort
    // keeps them in finishing order.
    return std::make_pair(a ? 0 : 1, a ? *a : 0U);
  };
  std::stable_sort(out.begin(), out.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
  return out;
}

}  // namespace

std::string mac_cell(const scanengine::DeviceRecord& d) {
  return netcore::is_private_mac(d.mac) ? d.mac + " (privatna)" : d.mac;
}

std::string vendor_cell(const scanengine::DeviceRecord& d) {
  // A non-empty vendor always wins; the registry name is used only when vendor is empty and the
  // registry name is not.
  if (!d.vendor.empty() || d.vendor_registry.empty()) return d.vendor;
  return d.vendor_registry + " [IEEE]";
}

std::string format_table(const std::vector<std::string>& head, std::vector<std::vector<std::string>> rows) {
  // Device texts come from the network: a control character would reach the
  // terminal as a command (escape sequences), so each is shown as an escape.
  for (auto& r : rows)
    for (std::string& cell : r) cell = visible_controls(cell);
  // Widths start from the header and grow with each row's cells.
  std::vector<size_t> w(head.size());
  for (size_t i = 0; i < head.size(); ++i) w[i] = width(head[i]);
  for (const auto& r : rows)
    for (size_t i = 0; i < r.size() && i < w.size(); ++i) w[i] = std::max(w[i], width(r[i]));
  std::string out;
  auto line = [&](const std::vector<std::string>& r) {
    std::string l;
    // The last cell of a line is not padded, so lines carry no trailing blanks.
    for (size_t i = 0; i < r.size(); ++i) l += (i ? "  " : "") + (i + 1 < r.size() ? pad(r[i], w[i]) : r[i]);
    out += l + "\n";
  };
  line(head);
  std::vector<std::string> rule;
  // The rule row has one dash per column width, so it lines up under the header.
  for (size_t x : w) rule.push_back(std::string(x, '-'));
  line(rule);
  for (const auto& r : rows) line(r);
  return out;
}

std::string rtt_cell(const scanengine::DeviceRecord& d) {
  if (!d.rtt_ms) return "";
  char text[32];
  // One decimal place: 0.43 becomes "0.4 ms".
  std::snprintf(text, sizeof text, "%.1f ms", *d.rtt_ms);
  return text;
}

std::string format_scan_table(const scanengine::ScanState& state) {
  const std::vector<std::string> head = {"IP", "MAC", "Vendor", "Hostname", "Tip", "Pouzdanost", "Odziv", "Portovi"};
  std::vector<std::vector<std::string>> rows;
  for (const auto* d : by_address(state))
    rows.push_back({d->ip, mac_cell(*d), vendor_cell(*d), d->hostname, d->type, std::to_string(d->confidence) + "%",
                    rtt_cell(*d), d->ports_str});
  std::string out = format_table(head, std::move(rows));
  out += std::to_string(state.found) + " uredaja, " + std::to_string(state.scanned) + "/" +
         std::to_string(state.total) + " adresa provjereno, mreza " + state.subnet +
         (state.network.empty() ? "" : " (inventar mreze " + state.network + ")") + (state.stopped ? ", zaustavljeno" : "") +
         "\n";
  // The commissioning notes of the devices, then why nothing was found.
  std::vector<std::pair<std::string, std::string>> notes;
  // Notes follow the same address order, each device's in the order wrong subnet, address
  // conflict, shared MAC.
  for (const auto* d : by_address(state)) {
    if (d->wrong_subnet) notes.emplace_back(d->ip, d->wrong_subnet->text);
    if (d->ip_conflict) notes.emplace_back(d->ip, d->ip_conflict->text);
    if (d->shared_mac) notes.emplace_back(d->ip, d->shared_mac->text);
  }
  if (!notes.empty()) {
    size_t iw = 0;
    // The address column of the notes is padded to the widest noted address.
    for (const auto& [ip, text] : notes) iw = std::max(iw, width(ip));
    out += "Napomene:\n";
    for (const auto& [ip, text] : notes) out += "  " + pad(ip, iw) + "  " + visible_controls(text) + "\n";
  }
  if (state.nothing_found) out += visible_controls(state.nothing_found->text) + "\n";
  return out;
}

Json with_scan_rate(Json options) {
  // A non-object, or options that already name a rate, are returned unchanged.
  if (!options.is_object() || options.contains("rate")) return options;
  try {
    const int64_t kept = scanengine::store::setting_number("scan_rate", 0);
    // A stored value outside the bounds leaves "rate" unset; a store exception is swallowed, so
    // the engine's default applies.
    if (kept >= netcore::kMinSweepRate && kept <= netcore::kMaxSweepRate) options["rate"] = kept;
  } catch (const std::exception&) {
  }
  return options;
}

Json scan_options_json(const ScanCommandOptions& opts) {
  Json options = Json::object();
  // Only flags that are set add keys; each key switches off a part, or the fast mode, from the
  // engine's default.
  if (opts.no_ports) options["ports"] = false;
  if (opts.no_cameras) options["cameras"] = false;
  if (opts.no_mikrotik) options["mikrotik"] = false;
  if (opts.no_snmp) options["snmp"] = false;
  if (opts.thorough) options["fast"] = false;
  if (opts.dns_names_only) options["extra_names"] = false;
  if (!opts.snmp_community.empty()) options["snmp_community"] = opts.snmp_community;
  // A rate of 0 adds no key, which leaves with_scan_rate free to supply the stored setting.
  if (opts.rate) options["rate"] = opts.rate;
  return with_scan_rate(std::move(options));
}

int run_scan_command(const ScanCommandOptions& opts) {
  scanengine::ScanEngine engine;
  const Json options = scan_options_json(opts);

  // Interrupt handling is installed before the scan starts, so a Ctrl-C at any point is seen by
  // interrupted().
  platform::catch_interrupts();
  const Json started = engine.start(opts.range, options);
  if (!started.value("ok", false)) {
    std::cerr << started.value("error", std::string("?")) << "\n";
    // Exit code 2 is used when the engine refuses to start, with its "error" text or "?" when it
    // gave none.
    return 2;
  }
  const bool tty = platform::stderr_is_terminal();
  bool stopped = false;
  scanengine::ScanState s;
  const auto t0 = std::chrono::steady_clock::now();
  double sweep_seconds = -1;
  int polls = 0;
  for (;;) {
    // Counts only while it runs: the records are copied once, at the end.
    s = engine.counts();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Records the moment every address had been checked; a scan stopped before that leaves -1,
    // giving the "zaustavljeno" timing line.
    if (sweep_seconds < 0 && s.scanned == s.total) sweep_seconds = elapsed;
    // The bar is redrawn only on every fourth poll.
    if (tty && polls++ % 4 == 0) draw_progress(s);
    if (!s.running) break;
    // stop is asked once; the loop goes on until the engine stops running, so the partial result
    // is complete.
    if (!stopped && platform::interrupted()) {
      engine.stop();
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const double total_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // progress, unlike counts, brings the device records for the printout.
  s = engine.progress();
  if (tty) {
    draw_progress(s);
    std::fputs("\n", stderr);
  }
  char timing[128];
  if (sweep_seconds >= 0)
    std::snprintf(timing, sizeof timing, "sweep %.2f s, ukupno %.2f s", sweep_seconds, total_seconds);
  else
    std::snprintf(timing, sizeof timing, "zaustavljeno, ukupno %.2f s", total_seconds);
  std::fprintf(stderr, "%s\n", timing);
  if (opts.json) {
    std::cout << dump_compact(s.to_json()) << "\n";
  } else {
    std::cout << format_scan_table(s);
  }
  std::cout.flush();
  // The result is shown either way; a scan whose result was not stored is no success.
  const std::string failure = engine.last_failure();
  if (!failure.empty()) {
    std::cerr << "corvana: the result was not stored: " << failure << "\n";
    // Exit code 1 means the scan ran but its result was not stored.
    return 1;
  }
  return 0;
}

}  // namespace corvana::app
