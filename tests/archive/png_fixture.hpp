// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test helpers: QR symbols as PNG files, as the login service sends them.
#include <string>

#include "archive/terminal_qr.hpp"

namespace tessaly::archive::testing {

enum class PngKind { gray, rgba_transparent_light };

// Draws `matrix` with `scale` pixels per module and `margin` light modules
// around it, as PNG bytes. rgba_transparent_light leaves the light pixels
// fully transparent (black and alpha 0) instead of white.
std::string qr_png(const QrMatrix& matrix, int scale = 3, int margin = 4, PngKind kind = PngKind::gray);

// A plain white PNG without any code in it.
std::string blank_png(int width, int height);

// Reads a drawing made by render_qr back into modules (quiet zone included):
// true = dark. Coloured drawings have their escape codes checked and removed.
// Returns an empty matrix when the drawing is malformed.
QrMatrix parse_drawing(const std::string& drawing, QrStyle style);

// `matrix` with `quiet_zone` light modules around it.
QrMatrix with_quiet_zone(const QrMatrix& matrix, int quiet_zone);

}  // namespace tessaly::archive::testing
