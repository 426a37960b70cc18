// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/picture_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>

namespace tessaly {

namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) {
  // `substr` stops at the end of the data, so input shorter than the prefix compares unequal.
  return bytes.substr(0, prefix.size()) == prefix;
}

bool is_disk_full(int error) {
#ifdef EDQUOT
  // EDQUOT is not defined on every platform. Where it is, a used-up quota counts as a full disk.
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC || error == EFBIG;
}

WriteError error_from(int error, const std::string& what) {
  WriteError e;
  e.disk_full = is_disk_full(error);
  e.reason = e.disk_full ? "磁盘空间不足" : what + "：" + std::strerror(error);
  return e;
}

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes and closes; the errno of the first failure, or 0.
int write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Closes the file on the early returns below. `errno` is copied as the return value before that
  // close runs, so the close cannot change it.
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.string().c_str(), "wb"));
  if (!file) return errno;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return errno;
  // Data may still sit in the stream's buffer, so a full disk can show only at the flush or the
  // close; both are checked. `release` gives up ownership so that the file is not closed twice.
  if (std::fflush(file.get()) != 0) return errno;
  if (std::fclose(file.release()) != 0) return errno;
  return 0;
}

constexpr std::size_t kLongestAvatarKey = 64;

bool is_name_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 in any case, also before an extension.
bool is_reserved_device_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // The size test comes first, so index 3 exists. "COM1" is reserved, "COM0" and "COM10" are not.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

std::optional<std::filesystem::path> avatar_relative_path(std::string_view uin,
                                                          const std::string& extension) {
  // The key becomes a file name. The characters allowed below include no dot or separator, so it
  // cannot name another directory, and "con" is refused because "con.jpg" would be reserved too.
  if (uin.empty() || uin.size() > kLongestAvatarKey || is_reserved_device_name(uin)) return std::nullopt;
  for (const char c : uin)
    if (!is_name_character(c)) return std::nullopt;
  std::string name(uin);
  name += '.';
  name += extension;
  return std::filesystem::path("avatars") / name;
}

std::optional<std::string> image_extension(std::string_view bytes) {
  if (starts_with(bytes, "\xFF\xD8\xFF")) return "jpg";
  if (starts_with(bytes, "\x89PNG\r\n\x1A\n")) return "png";
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "gif";
  // Bytes 4 to 7 hold a length and are not compared. The size test must precede `substr(8, 4)`,
  // which throws when fewer than 8 bytes are there.
  if (starts_with(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") return "webp";
  return std::nullopt;
}

// The result is part of stored file names, so any change here would keep pictures of earlier runs
// from being recognised. Empty input gives "cbf29ce484222325".
std::string content_hash(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    // Without the cast, a byte above 0x7F could be sign-extended where char is signed, and the
    // hash would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  static const char* digits = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the last digit backwards, so small values keep their leading zeros and the length
  // is always 16.
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = digits[h & 15];
  return out;
}

std::filesystem::path picture_relative_path(const DateTime& post_time, const std::string& hash,
                                            const std::string& extension) {
  using namespace std::chrono;
  // `floor` rounds towards the past, so times before 1970 also fall on the right day, with a time
  // of day that is not negative.
  const auto day = floor<days>(post_time);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> time{post_time - day};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u_%02d%02d%02d_", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                int(time.seconds().count()));
  std::string name = stamp;
  name += hash;
  name += '.';
  name += extension;
  return std::filesystem::path("pictures") / std::to_string(int(ymd.year())) / name;
}

std::string hash_of_picture_name(const std::string& file_name) {
  // YYYYMMDD_HHMMSS_<16 hex>.<ext>
  const std::size_t dot = file_name.rfind('.');
  // The shortest match has 15 characters of date and time, an underscore and 16 of hash, which
  // puts the dot at index 32. The date part itself is not checked.
  if (dot == std::string::npos || dot < 16 + 1 + 15) return {};
  std::string hash = file_name.substr(dot - 16, 16);
  if (file_name[dot - 17] != '_') return {};
  for (const char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  return hash;
}

// Reads the zoneless time as local time of this machine.
std::chrono::system_clock::time_point local_to_system(const DateTime& t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{floor<seconds>(t - day)};
  std::tm parts{};
  parts.tm_year = int(ymd.year()) - 1900;
  parts.tm_mon = int(unsigned(ymd.month())) - 1;
  parts.tm_mday = int(unsigned(ymd.day()));
  parts.tm_hour = int(time.hours().count());
  parts.tm_min = int(time.minutes().count());
  parts.tm_sec = int(time.seconds().count());
  // Lets `mktime` work out whether summer time applies on that date.
  parts.tm_isdst = -1;
  const std::time_t when = std::mktime(&parts);
  // -1 is how `mktime` reports failure; the epoch is used instead.
  return system_clock::from_time_t(when == std::time_t(-1) ? 0 : when);
}

// Writes, dates and only then renames, so the final name never shows a partial file. The temporary
// name is derived from the final one, so two writes to the same path must not overlap; Downloader
// ensures this through `writing_`.
std::optional<WriteError> DiskPictureWriter::write(const std::filesystem::path& final_path,
                                                   std::string_view bytes,
                                                   std::chrono::system_clock::time_point modified) {
  std::error_code ec;
  std::filesystem::create_directories(final_path.parent_path(), ec);
  if (ec) return error_from(ec.value(), "无法创建目录");
  std::string temp_name(1, '.');
  temp_name += final_path.filename().string();
  temp_name += ".part";
  const std::filesystem::path temp = final_path.parent_path() / temp_name;
  // A failed removal is ignored, so the caller gets the error that caused it.
  const auto fail = [&](int error, const std::string& what) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return error_from(error, what);
  };
  if (const int error = write_file(temp, bytes); error != 0) return fail(error, "无法写入图片");
  std::filesystem::last_write_time(temp, std::chrono::file_clock::from_sys(modified), ec);
  if (ec) return fail(ec.value(), "无法设置修改时间");
  std::filesystem::rename(temp, final_path, ec);
  if (ec) return fail(ec.value(), "无法重命名图片");
  return std::nullopt;
}

}  // namespace tessaly
