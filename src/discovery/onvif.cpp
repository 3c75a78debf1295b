/*
 * Builds the WS-Discovery Probe for network video transmitters, multicasts it to port 3702 and
 * turns each answer holding "ProbeMatch" into an OnvifInfo keyed by the sender. _parse_onvif takes
 * the first item of the XAddrs element and derives stated_ip from its dotted host. It reads the
 * name and hardware scopes out of the Scopes element and unescapes them with _unesc.
 */
#include "discovery/onvif.hpp"

#include "discovery/xml_text.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace corvana::discovery {
namespace {

// Namespace names as the standards define them.
constexpr const char* kSoapEnvelope = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kAddressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char* kDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr const char* kNetworkWsdl = "http://www.onvif.org/ver10/network/wsdl";
constexpr std::string_view kScopeRoot = "onvif://www.onvif.org/";

// Replaces non-overlapping matches from left to right. `from` must not be empty, since an empty
// match would never move `done` forward.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t done = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, done)) {
    out.append(text.substr(done, at - done));
    out.append(to);
    done = at + from.size();
  }
  out.append(text.substr(done));
  return out;
}

// len receives the byte length of the code point at i, so callers step by whole code points.
bool is_space_at(std::string_view text, size_t i, size_t& len) { return is_unicode_space(utf8_at(text, i, len)); }

// The first white-space-separated item of valid UTF-8 text ("" when none).
std::string first_item(std::string_view text) {
  size_t i = 0, len = 1;
  while (i < text.size() && is_space_at(text, i, len)) i += len;
  const size_t begin = i;
  while (i < text.size() && !is_space_at(text, i, len)) i += len;
  return std::string(text.substr(begin, i - begin));
}

// The first run of digits and dots right after "http://" or "https://".
std::optional<std::string> dotted_host(std::string_view url) {
  for (size_t at = url.find("http"); at != std::string_view::npos; at = url.find("http", at + 1)) {
    size_t p = at + 4;
    if (p < url.size() && url[p] == 's') ++p;
    if (url.substr(p, 3) != "://") continue;
    p += 3;
    size_t end = p;
    while (end < url.size() && ((url[end] >= '0' && url[end] <= '9') || url[end] == '.')) ++end;
    if (end > p) return std::string(url.substr(p, end - p));
  }
  return std::nullopt;
}

// The value of the first occurrence of the scope followed by at least one
// character that is neither white space nor "<".
std::string scope_value(std::string_view scopes, const std::string& scope) {
  for (size_t at = scopes.find(scope); at != std::string_view::npos; at = scopes.find(scope, at + 1)) {
    size_t i = at + scope.size(), len = 1;
    const size_t begin = i;
    while (i < scopes.size() && scopes[i] != '<' && !is_space_at(scopes, i, len)) i += len;
    if (i > begin) return _unesc(scopes.substr(begin, i - begin));
  }
  return "";
}

}  // namespace

std::string _build_onvif_probe(const std::string& uuid) {
  std::string p = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  p += "<e:Envelope";
  p += std::string(" xmlns:e=\"") + kSoapEnvelope + "\"";
  p += std::string(" xmlns:w=\"") + kAddressing + "\"";
  p += std::string(" xmlns:d=\"") + kDiscovery + "\"";
  // The dn prefix is declared because the Types value dn:NetworkVideoTransmitter names its type
  // through it.
  p += std::string(" xmlns:dn=\"") + kNetworkWsdl + "\"";
  p += ">";
  p += "<e:Header><w:MessageID>urn:uuid:" + uuid + "</w:MessageID>";
  p += "<w:To e:mustUnderstand=\"true\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>";
  p += std::string("<w:Action e:mustUnderstand=\"true\">") + kDiscovery + "/Probe</w:Action>";
  p += "</e:Header><e:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></e:Body></e:Envelope>";
  return p;
}

std::string _unesc(std::string_view text) {
  // Only these upper-case escapes are replaced, so "%2f" stays as it is. For example,
  // "Front%2DDoor%20Cam" becomes "Front-Door Cam".
  return replace_all(replace_all(replace_all(text, "%20", " "), "%2D", "-"), "%2F", "/");
}

std::optional<std::pair<std::string, OnvifInfo>> _parse_onvif(std::string_view datagram, const std::string& sender) {
  const std::string text = decode_utf8_lossy(datagram);
  if (text.find("ProbeMatch") == std::string::npos) return std::nullopt;
  OnvifInfo info;
  if (const auto xaddrs = _suffix_element(text, "XAddrs")) info.xaddr = field_text(first_item(*xaddrs));
  // dotted_host checks only for digits and dots, so the run must also pass is_dotted_ipv4 and
  // differ from the sender.
  if (auto host = dotted_host(info.xaddr); host && *host != sender && netcore::is_dotted_ipv4(*host))
    info.stated_ip = std::move(*host);
  if (const auto scopes = _suffix_element(text, "Scopes")) {
    info.name = field_text(scope_value(*scopes, std::string(kScopeRoot) + "name/"));
    info.hardware = field_text(scope_value(*scopes, std::string(kScopeRoot) + "hardware/"));
  }
  // A ProbeMatch without XAddrs or Scopes still gives a record, with those fields empty.
  return std::make_pair(sender, std::move(info));
}

netcore::ResultMap<OnvifInfo> onvif_discover(double duration, netcore::ListenReport* report) {
  netcore::ListenPlan plan;
  plan.bind = netcore::BindRule::kEphemeral;
  plan.ttl = netcore::TtlTiming::kBeforeBind;
  plan.buffer = 16384;
  // Each call sends a fresh lower-case UUID as the message identifier.
  plan.probes = {{_build_onvif_probe(random_uuid(HexCase::kLower)), netcore::MCAST, 3702}};
  // _parse_onvif already returns the sender and the record as a pair, so it serves as the handler
  // directly.
  return netcore::collect_udp<OnvifInfo>(plan, duration, report, &_parse_onvif);
}

}  // namespace corvana::discovery
