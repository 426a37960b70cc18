// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/pictures.hpp"

#include "tools/zone_sim/images.hpp"

namespace tessaly::sim {

// Turns a size letter into dimensions, decides which sizes of a picture are absent, and draws and
// encodes the rest. The results depend only on the arguments, so an address gives the same picture
// again. label_jpeg is applied separately to finished bytes, which lets one drawing serve several
// ids.
std::optional<PictureDimensions> picture_dimensions(char size) {
  switch (size) {
    case 's':
      return PictureDimensions{200, 150};
    case 'm':
      return PictureDimensions{480, 360};
    case 'b':
      return PictureDimensions{800, 600};
    case 'o':
      return PictureDimensions{1280, 960};
    default:
      return std::nullopt;
  }
}

bool picture_missing(const PictureSizes& sizes, std::uint64_t id, char size) {
  // With the defaults 3 and 6, id 4 lacks only its o, while id 7 lacks both b and o.
  const auto every = [id](int n) { return n > 0 && id % static_cast<std::uint64_t>(n) == 1; };
  if (size == 'o') return every(sizes.no_original_every) || every(sizes.no_large_every);
  if (size == 'b') return every(sizes.no_large_every);
  return false;
}

std::string draw_picture(std::uint64_t seed, std::uint64_t id, char size, PictureFormat format) {
  const auto dimensions = picture_dimensions(size);
  if (!dimensions) return {};
  // One number seeds both the landscape and its grain; seed 1 with id 5 gives 1000008.
  const std::uint64_t key = seed * 1000003 + id;
  Image image = landscape(key, dimensions->width, dimensions->height);
  // The larger sizes look like photographs; grain gives them a photograph's bytes.
  if (format == PictureFormat::jpeg && (size == 'b' || size == 'o'))
    add_grain(image, key, size == 'o' ? 10 : 6);
  return format == PictureFormat::jpeg ? encode_jpeg(image, 88) : encode_png(image);
}

}  // namespace tessaly::sim

namespace tessaly::sim {

std::string label_jpeg(const std::string& jpeg, std::uint64_t id) {
  if (jpeg.size() < 2) return jpeg;
  const std::string text = "picture " + std::to_string(id);
  // The segment's length field counts its own two bytes: "picture 7" has 9 characters, so it holds
  // 11, high byte first.
  const std::size_t length = text.size() + 2;
  std::string segment = "\xFF\xFE";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  segment += text;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

}  // namespace tessaly::sim
