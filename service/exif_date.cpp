// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/exif_date.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>

// Exiv2 0.27 declares std::auto_ptr in its interface.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
#include <exiv2/exiv2.hpp>

#include "service/picture_files.hpp"

namespace tessaly {

namespace {

// Reads and adds the capture date of a JPEG held in memory, through Exiv2. add_capture_date and
// capture_date_of both take the mutex from exiv2_mutex for their whole work, which also sets the
// library up on first use. Exceptions derived from std::exception end there: the one gives the
// input back with the problem, the other an empty string.
const char* const date_key = "Exif.Photo.DateTimeOriginal";

// The XMP toolkit inside Exiv2 must be set up once before threads use it,
// and its log would print to stderr.
std::mutex& exiv2_mutex() {
  static std::mutex mutex;
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
  // One mutex for the process, so the Exiv2 work here runs one call at a time.
  return mutex;
}

std::string exif_date_text(const DateTime& t) {
  using namespace std::chrono;
  // Floor, not truncation, so a time before 1970 still gets its own day and a time of day from
  // 00:00:00 on.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{floor<seconds>(t - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d:%02u:%02u %02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                int(time.seconds().count()));
  return text;
}

// "+08:00": the machine's offset from UTC at that local time.
std::string utc_offset_text(const DateTime& t) {
  // DateTime is local time, so it is converted to UTC first.
  const std::time_t when = std::chrono::system_clock::to_time_t(local_to_system(t));
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &when);
#else
  gmtime_r(&when, &utc);
#endif
  // Lets mktime decide whether daylight saving time applies on that date.
  utc.tm_isdst = -1;
  // mktime reads the UTC fields as local time, so the difference is the offset. At UTC+8, 08:00
  // local is 00:00 UTC; read as local, that lies 28800 seconds earlier.
  const long offset = static_cast<long>(std::difftime(when, std::mktime(&utc)));
  // 28800 seconds make 480 minutes, written +08:00; -12600 make 210, written -03:30.
  const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
  char text[32];
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

std::string io_bytes(Exiv2::BasicIo& io) {
  io.open();
  // Reading starts at the current position, so go back to the first byte.
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
  io.close();
  return std::string(reinterpret_cast<const char*>(buffer.pData_), static_cast<std::size_t>(buffer.size_));
}

}  // namespace

ExifDateResult add_capture_date(std::string_view jpeg, const DateTime& taken) {
  ExifDateResult result;
  result.bytes = std::string(jpeg);
  std::lock_guard lock(exiv2_mutex());
  try {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                           static_cast<long>(jpeg.size()));
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    // An existing date is kept: written stays false and problem empty, which tells this case from
    // an error.
    if (exif.findKey(Exiv2::ExifKey(date_key)) != exif.end()) return result;
    exif[date_key] = exif_date_text(taken);
    exif["Exif.Photo.OffsetTimeOriginal"] = utc_offset_text(taken);
    image->writeMetadata();
    // Taken after writeMetadata, when the image's io holds the changed JPEG.
    result.bytes = io_bytes(image->io());
    result.written = true;
  } catch (const std::exception& e) {
    result.bytes = std::string(jpeg);
    result.problem = e.what();
  }
  return result;
}

std::string capture_date_of(std::string_view jpeg) {
  std::lock_guard lock(exiv2_mutex());
  try {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                           static_cast<long>(jpeg.size()));
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey(date_key));
    // A JPEG without the date and one that cannot be read both give an empty string.
    return it == exif.end() ? std::string() : it->toString();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace tessaly

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
