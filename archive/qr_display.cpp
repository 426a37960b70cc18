// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/qr_display.hpp"

#include <exception>

#include "core/base64.hpp"
#include "archive/terminal_qr.hpp"
#include "export/atomic_file.hpp"

namespace tessaly::archive {

// Decodes the image once and tries two independent ways of showing it, a file and a drawing on the
// console. The file comes first because the lines printed after the drawing depend on whether it
// was saved. The result tells the caller which of the two worked.
QrDisplayResult present_qr(const std::string& base64, const std::filesystem::path& working_dir,
                           Console& console) {
  QrDisplayResult result;
  const auto png = base64_decode(base64);
  if (!png) {
    console.line("tessaly-archive: the QR image the service sent is not valid Base64");
    // Without image bytes there is nothing to save or draw, so both flags stay false.
    return result;
  }
  const std::filesystem::path file = working_dir / "qr.png";
  const std::string shown_path = path_to_utf8(file);
  try {
    write_file_atomically(file, *png);
    result.saved = true;
  } catch (const std::exception& e) {
    // The drawing is still tried; saved stays false, which keeps the lines below from pointing to
    // the file.
    console.line(std::string("tessaly-archive: could not save the QR image: ") + e.what());
  }

  std::string error;
  const auto drawing =
      render_qr_png(*png, console.is_terminal() ? QrStyle::coloured : QrStyle::plain, &error);
  if (drawing) {
    console.block(*drawing);
    console.line("请使用手机QQ扫码登录");
    result.drawn = true;
    if (result.saved) console.line("The QR code is also saved as " + shown_path);
  } else if (result.saved) {
    console.line("tessaly-archive: the QR code cannot be drawn here (" + error + "); open " + shown_path +
                 " and scan it with the QQ app");
  } else {
    console.line("tessaly-archive: the QR code cannot be drawn here either (" + error + ")");
  }
  return result;
}

}  // namespace tessaly::archive
