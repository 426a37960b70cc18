// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/image_whole.hpp"

#include <cstddef>
#include <cstdint>

#include "service/picture_files.hpp"

namespace tessaly {

namespace {

std::uint8_t byte_at(std::string_view b, std::size_t i) {
  return static_cast<std::uint8_t>(b[i]);
}

std::size_t big_endian_16(std::string_view b, std::size_t i) {
  return std::size_t{byte_at(b, i)} << 8 | byte_at(b, i + 1);
}

std::uint64_t big_endian_32(std::string_view b, std::size_t i) {
  return std::uint64_t{byte_at(b, i)} << 24 | std::uint64_t{byte_at(b, i + 1)} << 16 |
         std::uint64_t{byte_at(b, i + 2)} << 8 | byte_at(b, i + 3);
}

std::uint64_t little_endian_32(std::string_view b, std::size_t i) {
  return std::uint64_t{byte_at(b, i + 3)} << 24 | std::uint64_t{byte_at(b, i + 2)} << 16 |
         std::uint64_t{byte_at(b, i + 1)} << 8 | byte_at(b, i);
}

// Markers without a length: TEM, RST0-7, SOI.
bool stands_alone(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

// Segments with lengths up to a scan; the entropy-coded data of a scan runs
// to the next marker that is neither a stuffed 0xFF00 nor a restart marker.
// Only an end-of-image marker met this way ends the picture, so one inside
// an embedded thumbnail does not count.
bool jpeg_is_whole(std::string_view b) {
  std::size_t i = 2;
  bool in_scan = false;
  while (i + 1 < b.size()) {
    if (byte_at(b, i) != 0xFF) {
      if (!in_scan) return false;
      ++i;
      continue;
    }
    const std::uint8_t marker = byte_at(b, i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD9) return true;
    if (in_scan && (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7))) {
      i += 2;
      continue;
    }
    if (stands_alone(marker)) {
      i += 2;
      continue;
    }
    if (i + 3 >= b.size()) return false;
    const std::size_t length = big_endian_16(b, i + 2);
    if (length < 2) return false;
    i += 2 + length;
    in_scan = marker == 0xDA;
  }
  return false;
}

bool png_is_whole(std::string_view b) {
  for (std::size_t i = 8; i + 12 <= b.size();) {
    const std::uint64_t length = big_endian_32(b, i);
    if (length > b.size() - i - 12) return false;
    if (b.substr(i + 4, 4) == "IEND") return true;
    i += 12 + static_cast<std::size_t>(length);
  }
  return false;
}

// Data sub-blocks from `i`: their end (past the zero-length block), or 0.
std::size_t past_sub_blocks(std::string_view b, std::size_t i) {
  while (i < b.size()) {
    const std::size_t size = byte_at(b, i);
    if (size == 0) return i + 1;
    i += 1 + size;
  }
  return 0;
}

std::size_t colour_table_size(std::uint8_t flags) {
  return (flags & 0x80) ? 3 * (std::size_t{1} << ((flags & 0x07) + 1)) : 0;
}

bool gif_is_whole(std::string_view b) {
  if (b.size() < 13) return false;
  std::size_t i = 13 + colour_table_size(byte_at(b, 10));
  while (i < b.size()) {
    const std::uint8_t introducer = byte_at(b, i);
    if (introducer == 0x3B) return true;
    if (introducer == 0x21) {
      if (i + 2 > b.size()) return false;
      i = past_sub_blocks(b, i + 2);
    } else if (introducer == 0x2C) {
      if (i + 10 > b.size()) return false;
      i += 10 + colour_table_size(byte_at(b, i + 9)) + 1;  // descriptor, table, LZW code size
      i = past_sub_blocks(b, i);
    } else {
      return false;
    }
    if (i == 0) return false;
  }
  return false;
}

bool webp_is_whole(std::string_view b) {
  return b.size() >= 12 && little_endian_32(b, 4) + 8 <= b.size();
}

}  // namespace

bool image_is_whole(std::string_view bytes) {
  const auto type = image_extension(bytes);
  if (!type) return false;
  if (*type == "jpg") return jpeg_is_whole(bytes);
  if (*type == "png") return png_is_whole(bytes);
  if (*type == "gif") return gif_is_whole(bytes);
  return webp_is_whole(bytes);
}

}  // namespace tessaly
