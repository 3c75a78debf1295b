// The IEEE vendor registries (MA-L, MA-M, MA-S and IAB) as a fallback behind
// the built-in prefix table of oui.hpp: the organisation that holds the
// longest registered prefix of a MAC.
//
// The registries are read from the CSV files of Debian's ieee-data package
// (oui.csv, mam.csv, oui36.csv, iab.csv), as ieee_data_dir() holds them. parse_registry_csv is pure and
// bounded whatever the input; VendorRegistry is immutable once built and may
// be read by any thread. registry_lookup loads the system's files once, on
// first use (thread-safe); a missing or broken file adds nothing, so a system
// without the package has an empty registry, never an error.
//
// Also here: is_private_mac, the locally administered (randomized) address test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::netcore {

// The registry rows of one CSV text ("Registry,Assignment,Organization
// Name,Organization Address", RFC 4180 quoting). A row counts when its
// registry is MA-L (6 hex digits), MA-M (7), MA-S or IAB (9) and its
// assignment has exactly that many hex digits; other rows (the header, bad
// digits, unknown registries, lines over 4 KiB, rows without a name, and
// rows whose name is just "Private") are skipped. Names are trimmed, control characters dropped, and cut to 80 bytes
// at a character boundary.
struct RegistryRow {
  uint64_t prefix = 0;  // the assignment's value
  uint8_t bits = 0;     // 24, 28 or 36
  std::string name;
  bool operator==(const RegistryRow&) const = default;
};
std::vector<RegistryRow> parse_registry_csv(std::string_view text);

class VendorRegistry {
 public:
  VendorRegistry() = default;

  // Adds rows; a prefix already present keeps its first name. Rows with other
  // lengths, empty names or names over 80 bytes are skipped, and so is every
  // row once the names held reach 32 MiB.
  void add(const std::vector<RegistryRow>& rows);
  // Adds the rows of one CSV text, as parse_registry_csv reads them, without
  // building the rows first.
  void add_text(std::string_view text);
  // Reads the file (in 64 KiB blocks, into one buffer) and adds its rows, the
  // same rows as add_text of its whole text; false (and nothing added) when it
  // is not a regular file, cannot be read or is larger than 16 MiB.
  bool add_file(const std::string& path);
  // Makes room for the rows of that many bytes of CSV text, so that adding
  // them does not move the tables (the loads of system_registry call it with
  // the files' sizes together).
  void reserve(uint64_t text_bytes);
  // Sorts the tables; call once after the last add and before any lookup.
  void seal();

  // The holder of the longest registered prefix of the MAC (MA-S and IAB
  // before MA-M before MA-L), or "" for an unknown prefix or a text that is
  // not a MAC ("AA:BB:CC:DD:EE:FF" or with "-", either case). find gives a
  // view into the registry, valid as long as the registry is.
  std::string_view find(std::string_view mac) const;
  std::string lookup(std::string_view mac) const;

  size_t size() const { return by_len_[0].size() + by_len_[1].size() + by_len_[2].size(); }
  // Bytes held by the tables and names (for the benchmark).
  size_t memory_bytes() const;

 private:
  // One prefix as one number: the prefix above kOffsetBits, below it the
  // offset of its name in arena_ (names end with a NUL). One flat table per
  // prefix length, sorted after the last add and searched by binary search.
  static constexpr int kOffsetBits = 28;
  static constexpr uint64_t kOffsetMask = (uint64_t{1} << kOffsetBits) - 1;
  void add_row(uint64_t prefix, uint8_t bits, std::string_view name);

  std::vector<uint64_t> by_len_[3];  // 36, 28, 24 bits
  std::string arena_;                // every name, one after the other
};

// The MAC's 48 bits, or nothing when the text is not six hex pairs joined by
// ":" or "-".
bool parse_mac48(std::string_view mac, uint64_t& out);

// True for a unicast MAC with the locally administered bit (0x02 of the first
// byte) set: an address the device chose itself, as phones and laptops do for
// privacy. Multicast and broadcast addresses and texts that are not MACs give
// false.
bool is_private_mac(std::string_view mac);

// The folder of the registry files: Debian's /usr/share/ieee-data, or on
// Windows the folder "ieee-data" beside the program, where its installer and
// portable zip put the same files.
std::string ieee_data_dir();

// The system's registry, loaded from ieee_data_dir() on the first call.
const VendorRegistry& system_registry();

// system_registry().lookup(mac).
std::string registry_lookup(std::string_view mac);

}  // namespace corvana::netcore
