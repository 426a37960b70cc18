// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the hostile offline archive of site_fixture.hpp into the directory
// given as the first argument, with real PNG pictures, for the browser test;
// with "sections" as the second, the archive of sections_fixture.hpp.
#include <zlib.h>

#include <cstdio>
#include <exception>
#include <string>

#include "site/sections_fixture.hpp"
#include "site/site_fixture.hpp"

namespace {

// Builds an offline site on disk from a test fixture, with pictures drawn in memory. main checks
// its arguments, passes gradient_png to the chosen fixture as the source of picture bytes, then
// hands the content to write_offline_site. gradient_png puts a PNG together from chunks, whose
// lengths and checksums go through append_u32, most significant byte first as PNG requires.
void append_u32(std::string& out, unsigned long value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void append_png_chunk(std::string& out, const char* type, const std::string& data) {
  append_u32(out, data.size());
  // The checksum covers the four type letters and the data but not the length, so those two are
  // joined first.
  const std::string body = std::string(type, 4) + data;
  out += body;
  append_u32(out, crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

// A 320 x 240 RGB gradient whose colours depend on `n`.
std::string gradient_png(int n) {
  const int width = 320, height = 240;
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < width; ++x) {
      raw += static_cast<char>((x * 255 / width + n * 90) % 256);
      raw += static_cast<char>(y * 255 / height);
      raw += static_cast<char>(160 + n * 30);
    }
  }
  // compressBound gives the worst case. compress then sets packed_size to the real length, and
  // without the resize below the unused tail would end up in IDAT.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packed_size);
  std::string header;
  append_u32(header, width);
  append_u32(header, height);
  // The length is explicit because the literal holds zero bytes: without it the string would end
  // after two.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  std::string png = "\x89PNG\r\n\x1a\n";
  append_png_chunk(png, "IHDR", header);
  append_png_chunk(png, "IDAT", packed);
  append_png_chunk(png, "IEND", "");
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  const bool sections = argc == 3 && std::string(argv[2]) == "sections";
  if (argc != 2 && !sections) {
    std::fprintf(stderr, "usage: site_fixture_writer DIR [sections]\n");
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    if (sections) {
      tessaly::write_offline_site(dir, tessaly::test::sections_site(dir, gradient_png).content);
      return 0;
    }
    const auto fixture = tessaly::test::hostile_site(dir, gradient_png);
    tessaly::write_offline_site(dir, fixture.content);
    // Prints "3 3 154" for the hostile site: four special items and 150 fillers.
    std::printf("%d %d %zu\n", fixture.saved_pictures, fixture.missing_pictures,
                fixture.content.items.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "site_fixture_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
