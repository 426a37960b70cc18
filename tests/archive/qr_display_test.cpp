// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/qr_display.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "archive/terminal_qr.hpp"
#include "core/base64.hpp"
#include "png_fixture.hpp"
#include "support/files.hpp"

namespace tessaly::archive {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// Checks that present_qr decodes a Base64 image, saves it as qr.png and draws the code on the
// console, and that its result reports saving and drawing separately. The images are made from a
// known text, so the expected drawing can be rendered from that same text. Each test has its own
// scratch directory and captures the console in a string stream.
class QrDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() /
           ("tessaly-qr-display-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code remove_all does not throw for a file it cannot delete, so failed cleanup
    // does not fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

const std::string kContent = "https://txz.qq.com/p?k=abc&f=549000912";

TEST_F(QrDisplay, SavesTheImageAndDrawsTheCode) {
  const std::string png = testing::qr_png(encode_qr(kContent));
  // The old content must be replaced completely, as the byte comparison in the loop shows.
  std::ofstream(dir_ / "qr.png", std::ios::binary) << "an older code";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    std::ostringstream err;
    Console console(err, terminal);
    const QrDisplayResult result = present_qr(base64_encode(png), dir_, console);
    EXPECT_TRUE(result.saved);
    EXPECT_TRUE(result.drawn);
    EXPECT_EQ(read_file(dir_ / "qr.png"), png);
    const std::string drawing = render_qr(encode_qr(kContent), terminal ? QrStyle::coloured : QrStyle::plain);
    // The drawing has to come first in the output, ahead of the scan request and the file path.
    EXPECT_EQ(err.str().rfind(drawing, 0), 0u) << err.str();
    EXPECT_NE(err.str().find("请使用手机QQ扫码登录\n"), std::string::npos);
    EXPECT_NE(err.str().find((dir_ / "qr.png").string()), std::string::npos);
  }
}

TEST_F(QrDisplay, UndecodableImageIsSavedAndNamed) {
  // The bytes survive Base64 decoding but are no PNG, so only the drawing step fails and the file
  // is still kept for another viewer.
  const std::string not_png = "GIF89a not a png at all";
  std::ostringstream err;
  Console console(err, true);
  const QrDisplayResult result = present_qr(base64_encode(not_png), dir_, console);
  EXPECT_TRUE(result.saved);
  EXPECT_FALSE(result.drawn);
  EXPECT_EQ(read_file(dir_ / "qr.png"), not_png);
  // Even on a terminal no escape code may appear, which rules out a partly drawn code.
  EXPECT_EQ(err.str().find('\x1b'), std::string::npos);
  EXPECT_NE(err.str().find("cannot be drawn here"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("open " + (dir_ / "qr.png").string()), std::string::npos) << err.str();
}

TEST_F(QrDisplay, UnwritableDirectoryStillDrawsTheCode) {
  const std::string png = testing::qr_png(encode_qr(kContent));
  std::ostringstream err;
  Console console(err, false);
  // Neither level of this path exists. Saving fails and must not create them, while drawing does
  // not depend on the saved file.
  const QrDisplayResult result = present_qr(base64_encode(png), dir_ / "missing" / "dir", console);
  EXPECT_FALSE(result.saved);
  EXPECT_TRUE(result.drawn);
  EXPECT_NE(err.str().find("could not save the QR image"), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(QrDisplay, BadBase64SaysSo) {
  std::ostringstream err;
  Console console(err, false);
  // The space and the exclamation mark are outside the Base64 alphabet, so there are no bytes to
  // save or to draw.
  const QrDisplayResult result = present_qr("not base64!", dir_, console);
  EXPECT_FALSE(result.saved);
  EXPECT_FALSE(result.drawn);
  EXPECT_NE(err.str().find("not valid Base64"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace tessaly::archive
