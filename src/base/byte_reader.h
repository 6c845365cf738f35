// ByteReader: a read position over bytes that it does not own.
//
// Every read either returns its whole value and advances, or fails and moves
// nothing; no read ever touches a byte outside the data. Lengths are always
// compared with what is left, never as pos + n, so no sum can wrap.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <span>

#include "base/big_endian.h"
#include "base/result.h"
#include "base/tag.h"

namespace unwoff2 {

// Why a UIntBase128 number could not be read.
enum class Base128Error : uint8_t {
  LeadingZero,  // the first byte is 0x80
  TooLong,      // the fifth byte still has its continuation bit set
  Truncated,    // the data ended inside the number
  Overflow,     // the value needs more than 32 bits
};

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  uint64_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }

  std::optional<uint8_t> read_u8() {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
  }
  std::optional<uint16_t> read_u16() {
    if (remaining() < 2) return std::nullopt;
    uint16_t v = load_u16_unchecked(data_.data() + pos_);
    pos_ += 2;
    return v;
  }
  std::optional<uint32_t> read_u32() {
    if (remaining() < 4) return std::nullopt;
    uint32_t v = load_u32_unchecked(data_.data() + pos_);
    pos_ += 4;
    return v;
  }
  std::optional<Tag> read_tag() {
    if (remaining() < 4) return std::nullopt;
    const uint8_t* p = data_.data() + pos_;
    pos_ += 4;
    return Tag(std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]});
  }

  // A view of the next n bytes, or nothing when fewer remain.
  std::optional<std::span<const uint8_t>> read_bytes(uint64_t n) {
    if (remaining() < n) return std::nullopt;
    std::span<const uint8_t> s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

  // The same reads where the caller has proven that enough bytes remain:
  // they assert it in debug builds and cannot fail.
  uint16_t read_u16_unchecked() { return proven(read_u16()); }
  uint32_t read_u32_unchecked() { return proven(read_u32()); }
  Tag read_tag_unchecked() { return proven(read_tag()); }
  std::span<const uint8_t> read_bytes_unchecked(uint64_t n) { return proven(read_bytes(n)); }

  // Everything not yet read; does not advance.
  std::span<const uint8_t> rest() const {
    return pos_ < data_.size() ? data_.subspan(pos_) : std::span<const uint8_t>();
  }

  // 255UInt16: one code byte, then 0, 1 or 2 more bytes. Fails only when the
  // data end inside the number. Most values are one byte below 253, read
  // here; the longer forms out of line.
  std::optional<uint16_t> read_255_uint16() {
    if (pos_ < data_.size() && data_[pos_] < 253) return data_[pos_++];
    return read_255_uint16_long();
  }

  // UIntBase128: up to five bytes of seven value bits, most significant first.
  Result<uint32_t, Base128Error> read_uint_base128();

 private:
  template <class T>
  static T proven(std::optional<T> v) {
    assert(v.has_value());
    return v.value_or(T{});
  }
  std::optional<uint16_t> read_255_uint16_long();

  std::span<const uint8_t> data_;
  uint64_t pos_ = 0;
};

}  // namespace unwoff2
