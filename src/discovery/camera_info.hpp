// CameraInfo: what a Hikvision (SADP) or Dahua camera says about itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvana::discovery {

struct CameraInfo {
  std::string model;
  std::string serial;
  std::string firmware;
  std::string mac;  // upper case, "-" written as ":"; "" unless it then has the MAC form
  std::string mask;
  std::string gw;
  std::optional<bool> initialized;  // activated / initialised; nothing when not told
  // The dotted address the answer names for the device where it differs from
  // the sender's (SADP's IPv4Address); "" otherwise. Records are keyed by the
  // sender, never by this.
  std::string stated_ip;
  bool operator==(const CameraInfo&) const = default;
};

// A camera's MAC text as both protocols store it: upper case (ASCII letters),
// every "-" replaced by ":"; "" when the result is not six hexadecimal pairs
// joined by ":" (a forged or broken field is dropped, never a device key).
std::string camera_mac(std::string_view text);

}  // namespace corvana::discovery
