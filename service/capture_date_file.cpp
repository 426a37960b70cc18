// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/capture_date_file.hpp"

#include <fstream>
#include <optional>
#include <string>

#include "service/exif_date.hpp"

namespace tessaly {

namespace {

// The offset of the first start-of-scan marker, walking the segments after
// the start of image; nullopt when the head does not reach it.
std::optional<std::size_t> scan_start(const std::string& head) {
  // Without the start-of-image marker the file is not a JPEG and is left alone.
  if (head.size() < 4 || head.compare(0, 2, "\xFF\xD8") != 0) return std::nullopt;
  std::size_t at = 2;
  // Needs the marker and its two length bytes within the head.
  while (at + 4 <= head.size()) {
    if (static_cast<unsigned char>(head[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(head[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA) return at;
    // These markers carry no length, so the walk cannot step over them.
    if (marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) return std::nullopt;
    // Big-endian, and it counts its own two bytes: 01 10 is 272, so the next marker is 274 bytes
    // on.
    const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(head[at + 2])) << 8) |
                               static_cast<unsigned char>(head[at + 3]);
    // A smaller length could not cover its own bytes.
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

std::string read_head(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(kJpegHeadLimit, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the limit gives a shorter head, an unreadable one an empty head.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// `new_head`, then the file's bytes from `from` on, into `out`.
bool write_with_head(const std::filesystem::path& file, std::size_t from, const std::string& new_head,
                     const std::filesystem::path& out) {
  std::ifstream in(file, std::ios::binary);
  std::ofstream copy(out, std::ios::binary | std::ios::trunc);
  copy.write(new_head.data(), static_cast<std::streamsize>(new_head.size()));
  in.seekg(static_cast<std::streamoff>(from));
  std::string buffer(1 << 20, '\0');
  while (in && copy) {
    // The last read usually falls short and sets eof; gcount gives the bytes still to be written.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    copy.write(buffer.data(), in.gcount());
  }
  // Closed before the check, so that a failed flush counts as a failed copy.
  copy.close();
  // Only eof proves that the whole rest was read; a read error ends the loop as well.
  return in.eof() && static_cast<bool>(copy);
}

}  // namespace

bool add_capture_date_to_file(const std::filesystem::path& jpeg, const DateTime& taken) {
  const std::string head = read_head(jpeg);
  const std::optional<std::size_t> scan = scan_start(head);
  if (!scan) return false;
  // The metadata segments as a JPEG of their own, ended where the scan begins.
  const std::string end_of_image = "\xFF\xD9";
  const ExifDateResult dated = add_capture_date(head.substr(0, *scan) + end_of_image, taken);
  // The added end marker must still be last, as it is cut off again before the scan data follows.
  if (!dated.written || !dated.bytes.ends_with(end_of_image)) return false;
  const std::string new_head = dated.bytes.substr(0, dated.bytes.size() - end_of_image.size());
  std::filesystem::path out = jpeg;
  out += ".exif";
  std::error_code ec;
  if (!write_with_head(jpeg, *scan, new_head, out)) {
    std::filesystem::remove(out, ec);
    return false;
  }
  // The original is replaced only once the copy is complete; on failure it stays and the copy is
  // removed.
  std::filesystem::rename(out, jpeg, ec);
  if (ec) std::filesystem::remove(out, ec);
  return !ec;
}

}  // namespace tessaly
