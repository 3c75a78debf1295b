#include "util/coded_text.hpp"

#include <atomic>
#include <stdexcept>

namespace corvana {
namespace {

using Templates = std::vector<std::pair<std::string, std::string>>;

// The texts made in code. The evidence lines of the rules come from the rules'
// data file (add_fixed_texts).
const Templates& built_in() {
  static const auto* table = new Templates{
      // The verdict and the name source.
      {"verdict.none", "Nema dovoljno dokaza"},
      {"verdict.vendor", "MAC vendor: {vendor}"},
      {"verdict.hostname", "Hostname: {hostname}"},
      {"verdict.low", "(nisko: prikazano kao Unknown)"},
      {"rule.ssh_version", "SSH (OpenSSH {version})"},
      {"rule.ssh_plain", "SSH"},
      {"names.mdns", "Izvor naziva: mDNS"},
      {"names.netbios", "Izvor naziva: NetBIOS"},
      // Commissioning notes (before the events: the conflict's note is the
      // more particular of the two conflict texts).
      {"commission.other_network", "Uredaj {address} je u drugoj mrezi ({network})."},
      {"commission.mask", "Maska uredaja {mask} ne obuhvaca ovo racunalo ({own})."},
      {"commission.gateway", "Gateway {gateway} nije u mrezi uredaja ({network})."},
      {"commission.outside_range", "Uredaj {address} je izvan skeniranog raspona."},
      {"commission.mask_assumed", "Maska nije javljena: uzeta je 255.255.255.0."},
      {"commission.factory", "Tvornicka adresa ({factory})."},
      {"commission.set", "Za pristup dodajte ovom racunalu adresu {set_ip} maska {set_mask}."},
      {"commission.tool", "Adresu uredaja mijenja {tool}."},
      {"commission.conflict", "IP konflikt: adresu {ip} koriste {macs}."},
      // A long list is cut: these come before the forms they would match.
      {"commission.shared_expected_more",
       "Ista MAC adresa i na: {addresses} i jos {more} adresa (ocekivano za usmjerivac, NAS ili pristupnu tocku)."},
      {"commission.shared_more",
       "Ista MAC adresa i na: {addresses} i jos {more} adresa (provjerite: kopirana MAC adresa ili proxy ARP)."},
      {"commission.shared_expected", "Ista MAC adresa i na: {addresses} (ocekivano za usmjerivac, NAS ili pristupnu tocku)."},
      {"commission.shared", "Ista MAC adresa i na: {addresses} (provjerite: kopirana MAC adresa ili proxy ARP)."},
      {"commission.no_route",
       "Nista nije pronadeno: raspon {range} nije ni na jednom sucelju ovog racunala i nema rute do njega."},
      {"commission.interface_down", "Nista nije pronadeno: sucelje {interface} na mrezi raspona {range} je iskljuceno."},
      {"commission.heard_outside",
       "Nista nije pronadeno u rasponu {range}, ali otkrivanje je culo uredaje izvan njega: {heard}."},
      {"commission.heard_network", "mreza {network}"},
      // Event messages.
      {"event.new", "Novi uredaj: {ip} {type}"},
      {"event.ip_changed", "IP promijenjen: {old} -> {new}"},
      {"event.offline", "Nestao: {ip} {type}"},
      {"event.ip_conflict", "IP konflikt: {ip} {macs}"},
      {"event.scan_stopped", "Skeniranje zaustavljeno: provjereno {checked} od {total} adresa"},
      // Alert messages; a device is its address, its MAC where it has one,
      // and for a new one its type.
      {"alert.new_device", "Novi uredaj na mrezi: {device}"},
      {"alert.back", "Uredaj se vratio: {device}"},
      {"alert.gone", "Uredaj nestao: {device}"},
      {"alert.conflict", "Adresa {ip}: MAC {before} -> {after}"},
      {"alert.new_port", "Novi otvoreni port na {ip}: {ports}"},
      {"alert.type_change", "Tip promijenjen na {ip}: {before} -> {after}"},
      // Errors.
      {"error.bad_range", "Neispravan raspon (npr. 192.168.1.0/24)"},
      {"error.busy", "Skeniranje vec traje"},
      {"error.bad_mac", "Neispravna MAC adresa"},
      {"error.mac_not_text", "MAC adresa mora biti tekst"},
      {"error.tool_not_text", "Alat mora biti zadan tekstom"},
      {"error.tool_missing", "{tool} nije pronaden"},
      {"error.no_wine", "Wine nije instaliran: {path} se ne moze pokrenuti"},
      // The labels of mDNS services (discovery::MDNS_MAP).
      {"mdns.apple_mobile", "Apple uredaj (iPhone/iPad/Mac)"},
      {"mdns.apple_companion", "Apple uredaj (iOS/Mac)"},
      {"mdns.airplay", "AirPlay (Apple TV/HomePod)"},
      {"mdns.raop", "AirPlay zvucnik"},
      {"mdns.android_tv", "Android TV"},
      {"mdns.android", "Android uredaj"},
      {"mdns.cast", "Chromecast / Google"},
      {"mdns.home_assistant", "Home Assistant"},
      {"mdns.esphome", "ESPHome (Home Assistant)"},
      {"mdns.shelly", "Shelly (pametni relej)"},
      {"mdns.homekit", "HomeKit uredaj"},
      {"mdns.sonos", "Sonos zvucnik"},
      {"mdns.spotify", "Spotify uredaj"},
      {"mdns.printer", "Pisac"},
      {"mdns.ssh", "Linux / SSH"},
      {"mdns.smb", "Dijeljenje datoteka"},
      {"mdns.workstation", "Racunalo"},
      // The camera summary's words.
      {"camera.mask", "maska {mask}"},
      {"camera.initialised", "inicijalizirana"},
      {"camera.uninitialised", "\u26A0 NEINICIJALIZIRANA"},
  };
  return *table;
}

std::atomic<const Templates*> g_added{nullptr};

const Templates& added() {
  static const Templates none;
  const Templates* t = g_added.load(std::memory_order_acquire);
  return t ? *t : none;
}

const std::string* find_template(std::string_view code) {
  for (const Templates* table : {&added(), &built_in()})
    for (const auto& [c, t] : *table)
      if (c == code) return &t;
  return nullptr;
}

// The template as literal parts around its placeholders: lits.size() ==
// placeholders + 1.
std::vector<std::string_view> literals(std::string_view tmpl) {
  std::vector<std::string_view> lits;
  size_t start = 0;
  for (size_t open = tmpl.find('{'); open != std::string_view::npos; open = tmpl.find('{', start)) {
    const size_t close = tmpl.find('}', open);
    if (close == std::string_view::npos) break;
    lits.push_back(tmpl.substr(start, open - start));
    start = close + 1;
  }
  lits.push_back(tmpl.substr(start));
  return lits;
}

std::optional<std::vector<std::string>> match(std::string_view tmpl, std::string_view text) {
  const std::vector<std::string_view> lits = literals(tmpl);
  if (lits.size() == 1) {
    if (text != lits[0]) return std::nullopt;
    return std::vector<std::string>{};
  }
  const std::string_view first = lits.front(), last = lits.back();
  if (text.size() < first.size() + last.size() || text.substr(0, first.size()) != first ||
      text.substr(text.size() - last.size()) != last)
    return std::nullopt;
  std::string_view rest = text.substr(first.size(), text.size() - first.size() - last.size());
  std::vector<std::string> args;
  for (size_t i = 1; i + 1 < lits.size(); ++i) {
    const size_t at = rest.find(lits[i]);
    if (at == std::string_view::npos || lits[i].empty()) return std::nullopt;
    args.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + lits[i].size());
  }
  args.emplace_back(rest);
  return args;
}

Json coded_part(const std::string& code, std::vector<std::string> args, std::string_view text) {
  Json j = Json::object();
  j["code"] = code;
  j["args"] = std::move(args);
  j["text"] = std::string(text);
  return j;
}

void add_literal(Json& parts, std::string_view text) {
  if (text.empty()) return;
  if (!parts.empty() && parts.back().is_string()) {
    parts.back() = parts.back().get<std::string>() + std::string(text);
    return;
  }
  parts.push_back(std::string(text));
}

// One piece of the merge's detail text.
void piece_parts(Json& parts, std::string_view piece) {
  constexpr std::string_view kMdns = "mDNS ";
  if (piece.substr(0, kMdns.size()) == kMdns) {
    const std::string_view rest = piece.substr(kMdns.size());
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& entry : built_in()) {
      const std::string& label = entry.second;
      if (entry.first.rfind("mdns.", 0) != 0 || rest.substr(0, label.size()) != label) continue;
      if (rest.size() != label.size() && rest[label.size()] != ' ') continue;
      if (!best || label.size() > best->second.size()) best = &entry;
    }
    if (best) {
      add_literal(parts, kMdns);
      parts.push_back(coded_part(best->first, {}, best->second));
      add_literal(parts, rest.substr(best->second.size()));
      return;
    }
  }
  if (piece.rfind("SADP ", 0) == 0 || piece.rfind("Dahua ", 0) == 0) {
    std::string_view rest = piece;
    std::string_view tail_word;
    std::string tail_code;
    for (const char* code : {"camera.initialised", "camera.uninitialised"}) {
      const std::string& word = *find_template(code);
      if (rest.size() > word.size() && rest.substr(rest.size() - word.size()) == word &&
          rest[rest.size() - word.size() - 1] == ' ') {
        tail_word = rest.substr(rest.size() - word.size());
        tail_code = code;
        rest.remove_suffix(word.size());
      }
    }
    const size_t mask = rest.find(" maska ");
    if (mask != std::string_view::npos) {
      const size_t value = mask + 7;
      size_t end = rest.find(' ', value);
      if (end == std::string_view::npos) end = rest.size();
      add_literal(parts, rest.substr(0, mask + 1));
      parts.push_back(coded_part("camera.mask", {std::string(rest.substr(value, end - value))},
                                 rest.substr(mask + 1, end - mask - 1)));
      rest.remove_prefix(end);
    }
    add_literal(parts, rest);
    if (!tail_code.empty()) parts.push_back(coded_part(tail_code, {}, tail_word));
    return;
  }
  add_literal(parts, piece);
}

}  // namespace

std::string fill_template(std::string_view tmpl, const std::vector<std::string>& args) {
  std::string out;
  size_t start = 0, next = 0;
  for (size_t open = tmpl.find('{'); open != std::string_view::npos; open = tmpl.find('{', start)) {
    const size_t close = tmpl.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(tmpl.substr(start, open - start));
    if (next < args.size()) out += args[next];
    ++next;
    start = close + 1;
  }
  out.append(tmpl.substr(start));
  return out;
}

std::string fixed_text(std::string_view code, const std::vector<std::string>& args) {
  const std::string* tmpl = find_template(code);
  if (!tmpl) throw std::logic_error("no fixed text has the code " + std::string(code));
  return fill_template(*tmpl, args);
}

void add_fixed_texts(const Templates& templates) {
  auto* table = new Templates();
  for (const auto& entry : templates)
    if (!find_template(entry.first)) table->push_back(entry);
  g_added.store(table, std::memory_order_release);  // kept to the end of the process
}

Templates fixed_texts() {
  Templates all = added();
  all.insert(all.end(), built_in().begin(), built_in().end());
  return all;
}

std::optional<CodedText> code_of(std::string_view text) {
  for (const Templates* table : {&added(), &built_in()})
    for (const auto& [code, tmpl] : *table)
      if (code.rfind("mdns.", 0) != 0 && code.rfind("camera.", 0) != 0)
        if (auto args = match(tmpl, text)) return CodedText{code, std::move(*args)};
  return std::nullopt;
}

Json code_json(std::string_view text) {
  const auto coded = code_of(text);
  if (!coded) return nullptr;
  Json j = Json::object();
  j["code"] = coded->code;
  j["args"] = coded->args;
  return j;
}

Json details_codes(std::string_view details) {
  Json parts = Json::array();
  constexpr std::string_view kJoin = "   ";
  size_t start = 0;
  while (true) {
    const size_t at = details.find(kJoin, start);
    piece_parts(parts, details.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    add_literal(parts, kJoin);
    start = at + kJoin.size();
  }
  return parts;
}

}  // namespace corvana
