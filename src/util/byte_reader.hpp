// ByteReader: a bounded cursor over received bytes, for the wire parsers.
//
// Every fetch checks what remains and gives nothing (or a shorter slice)
// instead of reading past the end; the position may be moved beyond the end,
// after which nothing remains. Big-endian fields are decoded explicitly.
// Pure; a reader is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvana {

class ByteReader {
 public:
  explicit ByteReader(std::string_view data, size_t pos = 0) : data_(data), pos_(pos) {}

  size_t pos() const { return pos_; }
  size_t size() const { return data_.size(); }
  size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  bool at_end() const { return remaining() == 0; }

  // Moves the position forward; saturates instead of wrapping around.
  void skip(size_t n) { pos_ = n > SIZE_MAX - pos_ ? SIZE_MAX : pos_ + n; }

  std::optional<uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return static_cast<uint8_t>(data_[pos_++]);
  }
  std::optional<uint16_t> be16() {
    if (remaining() < 2) return std::nullopt;
    const uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(data_[pos_]) << 8 |
                                             static_cast<uint8_t>(data_[pos_ + 1]));
    pos_ += 2;
    return v;
  }

  // Up to n bytes from the position (fewer where the data end sooner); the
  // position moves by n, also past the end.
  std::string_view take(size_t n) {
    const std::string_view out = peek(n);
    skip(n);
    return out;
  }
  std::string_view peek(size_t n) const { return slice(data_, pos_, n); }

  // Bytes [off, off + n) of data, cut at its end; empty when off lies beyond it.
  static std::string_view slice(std::string_view data, size_t off, size_t n) {
    if (off >= data.size()) return {};
    return data.substr(off, n);
  }
  // The byte at off, or nothing beyond the end.
  static std::optional<uint8_t> byte_at(std::string_view data, size_t off) {
    if (off >= data.size()) return std::nullopt;
    return static_cast<uint8_t>(data[off]);
  }

 private:
  std::string_view data_;
  size_t pos_;
};


}  // namespace corvana
