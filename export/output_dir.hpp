// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-account output directory, the names of export files in it, and
// saving a single picture into it.
//
// Every file the program writes for an account lands in that account's own
// directory (`ContentState::save_path`). Before anything is written there the
// writers check that the directory really belongs to the logged-in account:
// the uin must be digits only, and `save_path` must be set and end in a
// directory named after that uin. Otherwise the write is refused with an
// "ERROR" line instead of landing in the working directory, at the file-system
// root or in a previous account's directory.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/status_log.hpp"
#include "model/content_state.hpp"
#include "service/timeouts.hpp"

namespace tessaly {

// The operating system's name as the output directory rule knows it:
// "Darwin", "Windows", or something else (e.g. "Linux").
std::string current_system_name();

struct UserDirOptions {
  std::string system_name = current_system_name();
  // Defaults: the process's current directory and the HOME variable.
  std::optional<std::filesystem::path> working_dir;
  std::optional<std::filesystem::path> home_dir;
};

// "Darwin": ~/Documents/VorarIzeziv; "Windows": {cwd}/results; else {cwd}.
// Throws std::runtime_error when the home directory is unknown on "Darwin".
std::filesystem::path base_directory(const UserDirOptions& options = {});

// Makes the base directory and, under it, the directory of the logged-in
// account (`state.now_login_user`), sets `state.save_path` to it and logs
// "用户目录创建成功: {save_path}" (SUCCESS). On failure logs one ERROR line
// ("文件权限不足: ..." for a permission problem, "创建用户目录时发生错误: ..."
// otherwise), leaves `save_path` unchanged and returns false.
bool create_user_dir(ContentState& state, StatusLog& log, const UserDirOptions& options = {});

// Empty when files of account `uin` may be written into `save_path`, else the
// reason (a user-facing Chinese line).
std::string output_dir_problem(const std::string& save_path, const std::string& uin);

// Throws std::runtime_error with the output_dir_problem text when there is one.
void check_output_dir(const std::string& save_path, const std::string& uin);

// "{save_path}/{uin}_{title}_data.{extension}" (extension without the point).
std::string export_file_name(const std::string& save_path, const std::string& uin, const std::string& title,
                             const std::string& extension);

// `file_name` with each of < > : " / \ | ? * replaced by an underscore.
std::string valid_file_name(const std::string& file_name);

// Time limits of a picture download.
struct SaveImageOptions {
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds read_timeout{10000};
  std::chrono::milliseconds total_timeout{60000};
  std::size_t max_bytes = default_timeouts().image.max_body;
  std::string ca_file;  // extra CA to trust (tests); empty: the system store
};

// Downloads `url` (http or https only) and, on status 200, writes the body to
// "{save_path}/{valid_file_name(file_name)}.jpg" and logs
// "图片保存成功：{path}" (INFO). Any other status writes and logs nothing. A
// failure (transport, refused scheme, no usable directory, disk) logs its
// message at ERROR. Returns true only when the picture was written.
bool save_image(const std::string& url, const std::string& file_name, const std::string& save_path,
                const std::string& uin, StatusLog& log, const SaveImageOptions& options = {});

// Copies the downloaded picture `local_file` (see service/picture_files.hpp)
// to "{save_path}/{valid_file_name(file_name)}.{its extension}" and logs as
// save_image does. Returns false (having logged nothing) when `local_file`
// cannot be read, so that the caller may download the address instead.
bool save_local_image(const std::filesystem::path& local_file, const std::string& file_name,
                      const std::string& save_path, const std::string& uin, StatusLog& log);

// True when `url` starts with "http://" or "https://" (letters in any case).
bool is_http_url(const std::string& url);

}  // namespace tessaly
