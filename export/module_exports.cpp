// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/module_exports.hpp"

#include <utility>

#include "export/atomic_file.hpp"
#include "export/blog_export.hpp"
#include "export/board_export.hpp"
#include "export/output_dir.hpp"
#include "store/archive_error.hpp"
#include "store/blog_state.hpp"
#include "store/board_state.hpp"

namespace tessaly {

namespace {

// Writes one export and keeps the tally.
void write_one(const std::string& title, const std::filesystem::path& file,
               const std::function<void()>& write, StatusLog& log, ModuleExportTally& tally,
               const std::function<void(const std::filesystem::path&)>& written) {
  // Each file has its own try block, so one that fails is counted and logged and the next is still
  // attempted.
  try {
    write();
    ++tally.written;
    log.log(title + "已导出：" + path_to_utf8(file), "SUCCESS");
    // The callback is optional; calling an empty std::function would throw.
    if (written) written(file);
  } catch (const std::exception& e) {
    ++tally.failed;
    log.log(title + "导出失败：" + std::string(e.what()), "ERROR");
  }
}

}  // namespace

ModuleExportTally export_module_data(Archive& archive, const std::string& save_path, const std::string& uin,
                                     StatusLog& log,
                                     const std::function<void(const std::filesystem::path&)>& written) {
  ModuleExportTally tally;
  sql::Db& db = archive.database();
  // Read once and shared by the four writers, so all board files describe the same messages.
  const std::vector<BoardMessage> board = board_state::messages(db);
  if (!board.empty()) {
    const std::pair<const char*, void (*)(const std::vector<BoardMessage>&, const std::filesystem::path&)>
        writers[] = {{"json", write_board_json},
                     {"md", write_board_markdown},
                     {"html", write_board_html},
                     {"xlsx", write_board_xlsx}};
    // The files are written in the order of the array, each writer paired with its extension.
    for (const auto& [extension, write] : writers) {
      const std::filesystem::path file =
          path_from_utf8(export_file_name(save_path, uin, kBoardTitle, extension));
      // `write` is a structured binding, which C++17 lambdas cannot capture directly; the
      // init-capture copies the function pointer into a variable of its own.
      write_one(
          kBoardTitle, file, [&, w = write] { w(board, file); }, log, tally, written);
    }
  }
  const std::vector<blog_state::Blog> blogs = blog_state::blogs(db);
  // Blogs have a single JSON file. An archive with both kinds therefore makes five attempts, and
  // one with blogs alone makes one.
  if (!blogs.empty()) {
    const std::filesystem::path file = path_from_utf8(export_file_name(save_path, uin, "日志", "json"));
    write_one(
        "日志", file, [&] { write_blogs_json(blogs, file); }, log, tally, written);
  }
  // Two zeros mean that the archive held neither kind, not that something failed.
  return tally;
}

}  // namespace tessaly
