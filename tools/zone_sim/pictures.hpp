// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The feed pictures the simulator serves. A picture address carries a size
// letter in its path: s small, m medium (what the feed's pages give), b
// large, o original. Every size is a real image of its own dimensions; some
// pictures have no b or o, which then answer 404.
#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::sim {

struct PictureSizes {
  // The o size of a picture whose id % N == 1 is missing (0: none is).
  int no_original_every = 3;
  // The b size likewise (with the defaults, those also lack their o).
  int no_large_every = 6;
  // Draw only this many different images, picture id modulo it (0: every
  // picture its own). JPEGs still differ in bytes: each carries its id in a
  // comment segment. Spares the drawing when thousands are served.
  int distinct_images = 0;
};

// The path form of the address decides the format: "/qzone_pic/..." JPEG,
// "/psc/..." PNG.
enum class PictureFormat { jpeg, png };

struct PictureDimensions {
  int width = 0;
  int height = 0;
};

// The dimensions of a size letter; nullopt for a letter that is no size.
std::optional<PictureDimensions> picture_dimensions(char size);

bool picture_missing(const PictureSizes& sizes, std::uint64_t id, char size);

// The drawing of picture `id` of feed `seed` at a size, encoded. JPEGs carry
// no EXIF block (so no capture date). Deterministic; the sizes differ.
std::string draw_picture(std::uint64_t seed, std::uint64_t id, char size, PictureFormat format);

// A JPEG with a comment segment naming `id` right after its start marker.
std::string label_jpeg(const std::string& jpeg, std::uint64_t id);

}  // namespace tessaly::sim
