// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/output_dir.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "core/diagnostics.hpp"
#include "export/atomic_file.hpp"
#include "service/http_client.hpp"
#include "service/zone_headers.hpp"

namespace tessaly {

namespace fs = std::filesystem;

namespace {

// A failure that the user can only mend by choosing another place or by
// granting rights; reported with its own line.
class PermissionProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The two codes count as one kind of failure: on POSIX the first is EACCES and the second EPERM,
// and both are mended by changing rights or place.
bool is_permission_error(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// Makes `dir` with its missing parents and sorts a failure by its remedy. Refused rights become
// PermissionProblem, which create_user_dir reports with its own line; any other failure is a
// filesystem_error. A directory that exists already counts as success.
void make_directories(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) {
    // An absence of error from create_directories is not taken as proof: the path must now be a
    // directory, or later writes below it would fail one by one.
    if (!fs::is_directory(dir, ec)) {
      throw fs::filesystem_error("not a directory", dir, std::make_error_code(std::errc::not_a_directory));
    }
    return;
  }
  if (is_permission_error(ec)) throw PermissionProblem(ec.message() + ": '" + path_to_utf8(dir) + "'");
  throw fs::filesystem_error("cannot create directory", dir, ec);
}

// Tries to create (and at once removes) a file in `dir`: the only test of
// write access that agrees with the system on every platform, with ACLs,
// read-only mounts and administrator rights alike.
bool directory_writable(const fs::path& dir) {
  const fs::path probe = temp_path_beside(dir / "write-test");
#ifdef _WIN32
  // The x in the mode makes the open fail when the name exists, so the probe can neither truncate
  // nor afterwards remove a file that was there before.
  FILE* f = _wfopen(probe.c_str(), L"wbx");
#else
  FILE* f = std::fopen(probe.c_str(), "wbx");
#endif
  if (!f) return false;
  std::fclose(f);
  std::error_code ignored;
  fs::remove(probe, ignored);
  return true;
}

// Returns the last part of `path`, taking both slashes as separators on every platform and
// ignoring trailing ones. "/data/10001/" gives end = 11 and begin = 6, hence "10001"; a path of
// separators alone gives empty text.
std::string last_component(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
  std::size_t begin = end;
  while (begin > 0 && path[begin - 1] != '/' && path[begin - 1] != '\\') --begin;
  return path.substr(begin, end - begin);
}

}  // namespace

std::string current_system_name() {
#if defined(_WIN32)
  return "Windows";
#elif defined(__APPLE__)
  return "Darwin";
#elif defined(__linux__)
  return "Linux";
#elif defined(__FreeBSD__)
  return "FreeBSD";
#else
  return "Unknown";
#endif
}

// The rule follows `options.system_name`, not the platform compiled for, so a caller can ask for
// any system's layout. The current directory is read even on "Darwin" unless `working_dir` is set,
// and fs::current_path throws when it cannot be read.
fs::path base_directory(const UserDirOptions& options) {
  fs::path cwd = options.working_dir ? *options.working_dir : fs::current_path();
  if (options.system_name == "Darwin") {
    fs::path home;
    if (options.home_dir) {
      home = *options.home_dir;
    } else if (const char* env = std::getenv("HOME"); env && *env) {
      home = path_from_utf8(env);
    } else {
      throw std::runtime_error("找不到用户主目录 (HOME)");
    }
    return home / "Documents" / "VorarIzeziv";
  }
  if (options.system_name == "Windows") return cwd / "results";
  return cwd;
}

bool create_user_dir(ContentState& state, StatusLog& log, const UserDirOptions& options) {
  try {
    if (!state.now_login_user) throw std::runtime_error("没有已登录的用户");
    const std::string uin = state.now_login_user->uin;
    // Checked before the uin becomes a path component: digits alone can hold no separator or "..",
    // so the account directory is a direct child of the base.
    if (!is_account_uin(uin)) throw std::runtime_error("QQ 号无效（只能由数字组成），不能用作目录名");

    const fs::path base = base_directory(options);
    make_directories(base);
    // Creating directories succeeds when they exist already, whatever their rights, so write
    // access needs its own test. The base is tested first, so that the message names the outermost
    // directory that refuses.
    if (!directory_writable(base)) throw PermissionProblem("无法写入路径: " + path_to_utf8(base));
    const fs::path user_dir = base / fs::path(uin);
    make_directories(user_dir);
    // Checked before the harvest, not found out when every file fails after it.
    if (!directory_writable(user_dir)) throw PermissionProblem("无法写入路径: " + path_to_utf8(user_dir));
    remove_stale_temp_files(user_dir);

    // Set only after every check has passed, which is what leaves the previous path unchanged on
    // failure.
    state.save_path = path_to_utf8(user_dir);
    log.log("用户目录创建成功: " + state.save_path, "SUCCESS");
    return true;
  } catch (const PermissionProblem& e) {
    // This handler has to stand before the one for std::exception, from which PermissionProblem
    // derives; in the other order it would never run.
    log.log(std::string("文件权限不足: ") + e.what() + "。请尝试选择不同的目录或以管理员身份运行。", "ERROR");
  } catch (const std::exception& e) {
    diagnostic(std::string("创建用户目录时发生错误: ") + e.what());
    log.log(std::string("创建用户目录时发生错误: ") + e.what(), "ERROR");
  }
  return false;
}

// Compares text only and does not touch the disk. The uin is checked first, since a later message
// quotes it. For uin "10002" the path "/data/10001" is refused, while "/data/10002/" passes
// because last_component drops the trailing slash.
std::string output_dir_problem(const std::string& save_path, const std::string& uin) {
  if (!is_account_uin(uin)) return "QQ 号无效（只能由数字组成），已拒绝写入文件";
  if (save_path.empty()) return "用户目录尚未创建，无法写入文件。请重新登录后再试。";
  if (last_component(save_path) != uin) {
    return "当前输出目录不属于已登录的账号 " + uin + "，无法写入文件。请重新登录后再试。";
  }
  return {};
}

void check_output_dir(const std::string& save_path, const std::string& uin) {
  if (std::string problem = output_dir_problem(save_path, uin); !problem.empty()) {
    throw std::runtime_error(problem);
  }
}

// The parts are joined as they come, without valid_file_name, so `title` must hold no character
// that a file name forbids. "/data/10001", "10001", "说说全文" and "json" give
// "/data/10001/10001_说说全文_data.json".
std::string export_file_name(const std::string& save_path, const std::string& uin, const std::string& title,
                             const std::string& extension) {
  return save_path + "/" + uin + "_" + title + "_data." + extension;
}

std::string valid_file_name(const std::string& file_name) {
  std::string out = file_name;
  // Going byte by byte is sound for UTF-8: the replaced characters are ASCII, and each byte of a
  // multi-byte character is 0x80 or above. "a/b:c" becomes "a_b_c".
  for (char& c : out) {
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

bool is_http_url(const std::string& url) {
  auto starts_with_nocase = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      // Only the address is folded to lower case, so the prefixes passed in must be lower case
      // already. Folding by hand keeps the result independent of the locale.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts_with_nocase("http://") || starts_with_nocase("https://");
}

bool save_image(const std::string& url, const std::string& file_name, const std::string& save_path,
                const std::string& uin, StatusLog& log, const SaveImageOptions& options) {
  const std::string valid = valid_file_name(file_name);
  try {
    // Directory and scheme are checked before the request, so a refused picture costs no network
    // traffic.
    check_output_dir(save_path, uin);
    if (!is_http_url(url)) throw std::runtime_error("图片地址不是 http 或 https 地址，已拒绝下载");

    HttpRequest request;
    request.url = url;
    request.connect_timeout = options.connect_timeout;
    request.read_timeout = options.read_timeout;
    request.total_timeout = options.total_timeout;
    request.max_body_bytes = options.max_bytes;
    request.ca_file = options.ca_file;
    const HttpResponse response = http_get(request);
    if (response.status != 200) return false;
    // A redirect may have led elsewhere; only an http(s) answer is kept.
    if (!response.effective_url.empty() && !is_http_url(response.effective_url)) {
      throw std::runtime_error("图片地址被转到非 http 或 https 地址，已拒绝保存");
    }

    const std::string path = save_path + "/" + valid + ".jpg";
    write_file_atomically(path_from_utf8(path), response.body);
    log.log("图片保存成功：" + path, "INFO");
    return true;
  } catch (const std::exception& e) {
    log.log(e.what(), "ERROR");
  }
  return false;
}

bool save_local_image(const std::filesystem::path& local_file, const std::string& file_name,
                      const std::string& save_path, const std::string& uin, StatusLog& log) {
  std::ifstream in(local_file, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Reading through the buffer iterators leaves the stream's state alone, so this catches a file
  // that could not be opened. One that opened but yielded no bytes is caught by the next line.
  if (!in.good() && !in.eof()) return false;
  if (bytes.empty()) return false;
  try {
    check_output_dir(save_path, uin);
    // extension() brings its own point, so none is added: "x.png" saved as "cat" ends in
    // "cat.png", and a file without an extension gets none.
    const std::string path =
        save_path + "/" + valid_file_name(file_name) + path_to_utf8(local_file.extension());
    write_file_atomically(path_from_utf8(path), bytes);
    log.log("图片保存成功：" + path, "INFO");
  } catch (const std::exception& e) {
    log.log(e.what(), "ERROR");
  }
  // True here means that the local file was read, even if the write then failed and was logged.
  // False is kept for the case where the caller should download instead.
  return true;
}

}  // namespace tessaly
