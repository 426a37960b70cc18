// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Showing the login QR code to the person at the terminal: the image is kept
// as "qr.png" in the working directory (replaced atomically) and drawn on
// stderr. Neither failure stops the login; the code can still be scanned
// from the other, and the lines say where to find it.
#include <filesystem>
#include <string>

#include "archive/console.hpp"

namespace tessaly::archive {

struct QrDisplayResult {
  bool saved = false;  // qr.png was written
  bool drawn = false;  // the code was drawn on the console
};

// `base64` is the image as the QR request returns it. The drawing is
// coloured when the console is a terminal, plain otherwise.
QrDisplayResult present_qr(const std::string& base64, const std::filesystem::path& working_dir,
                           Console& console);

}  // namespace tessaly::archive
