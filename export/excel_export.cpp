// SPDX-License-Identifier: GPL-3.0-or-later
// The XLSX export: one worksheet, a header row with the record keys, then one
// row per record. Written in libxlsxwriter's constant-memory mode, row by
// row, with every value as a string cell.
#include <xlsxwriter.h>

#include <array>
#include <stdexcept>
#include <string_view>

#include "core/utf8.hpp"
#include "export/atomic_file.hpp"
#include "export/export_detail.hpp"

namespace tessaly {

namespace {

// Exports a list of users or messages as an XLSX workbook. Both export_excel overloads go through
// export_excel_list, which picks the columns, forms the path and lets write_workbook fill a
// temporary file inside replace_file_atomically. write_workbook sends each record to the write_row
// overload for its type, and Sheet turns a failed cell write into an exception. Failures in
// writing travel as exceptions up to export_excel_list, which logs them and returns false. The
// cells of each write_row must keep the order of the header arrays here.
constexpr std::array<const char*, 4> kUserColumns = {"Type", "Username", "QQ", "Avatar URL"};
constexpr std::array<const char*, 7> kMessageColumns = {"Type",    "Username", "Avatar URL", "Time",
                                                        "Content", "Images",   "Comment"};

// Null entries do not count, so a list holding just nulls yields no header, as an empty one does.
template <class Ptr>
bool has_record(const std::vector<Ptr>& list) {
  for (const auto& entry : list)
    if (entry) return true;
  return false;
}

// Excel keeps at most this many characters in one cell.
constexpr std::size_t kCellLimit = 32767;
constexpr std::string_view kCutMarker = "…（内容过长，已截断）";

// Holds the worksheet and the context without owning them, so both must outlive it.
class Sheet {
 public:
  Sheet(lxw_worksheet* sheet, const ExportContext& context) : sheet_(sheet), context_(context) {}

  void cell(lxw_row_t row, lxw_col_t col, const char* text) {
    const lxw_error err = worksheet_write_string(sheet_, row, col, text, nullptr);
    if (err != LXW_NO_ERROR) {
      // Rows are numbered from 0 here and from 1 in messages, so row 0 is reported as 1.
      throw std::runtime_error("第 " + std::to_string(row + 1) + " 行无法写入表格: " + lxw_strerror(err));
    }
  }
  // A text over the cell limit is cut, with a visible marker and a warning;
  // the other formats keep it whole.
  void cell(lxw_row_t row, lxw_col_t col, const std::string& text) {
    // A character takes at least one byte, so a text of up to 32767 bytes fits without counting
    // its characters.
    if (text.size() <= kCellLimit || utf8::length(text) <= kCellLimit) return cell(row, col, text.c_str());
    // The marker has 11 characters, so the first 32756 are kept and the result is exactly 32767
    // long; offset_of turns that count into a byte position, so no character is split.
    std::string cut(text, 0, utf8::offset_of(text, kCellLimit - utf8::length(kCutMarker)));
    cut += kCutMarker;
    context_.log.log(context_.title + " 第 " + std::to_string(row + 1) + " 行的内容超过表格单元格 " +
                         std::to_string(kCellLimit) + " 个字符的上限，XLSX 文件中已截断（其他格式保留全文）",
                     "WARNING");
    cell(row, col, cut.c_str());
  }

 private:
  lxw_worksheet* sheet_;
  const ExportContext& context_;
};

// The spreadsheet library's failure in our words.
std::string workbook_error_text(lxw_error err) {
  switch (err) {
    case LXW_ERROR_CREATING_XLSX_FILE:
      return "无法创建文件，通常是没有写入权限";
    case LXW_ERROR_CREATING_TMPFILE:
      return "无法创建临时文件";
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
      return "内存不足";
    default:
      return "写入失败（表格库错误 " + std::to_string(static_cast<int>(err)) + "）";
  }
}

void write_row(Sheet& sheet, lxw_row_t row, const User& u) {
  sheet.cell(row, 0, "User");
  sheet.cell(row, 1, u.username);
  sheet.cell(row, 2, u.uin);
  sheet.cell(row, 3, u.avatar_url);
}

void write_row(Sheet& sheet, lxw_row_t row, const Message& m) {
  using namespace export_detail;
  sheet.cell(row, 0, "Message");
  sheet.cell(row, 1, author_name(m));
  sheet.cell(row, 2, author_avatar(m));
  // Kept between rows to reuse its memory; clearing it also stops a message without a time from
  // showing the one before.
  thread_local std::string time;
  time.clear();
  if (m.time) append_datetime(time, *m.time, true);
  sheet.cell(row, 3, time);
  sheet.cell(row, 4, content_of(m));
  sheet.cell(row, 5, images_of(m));
  sheet.cell(row, 6, comment_of(m));
}

// Writes the workbook to `file` (the temporary file beside the target).
template <class Ptr>
void write_workbook(const std::filesystem::path& file, const std::vector<Ptr>& list,
                    const std::vector<std::string>& columns, const ExportContext& context,
                    const std::string& target) {
  lxw_workbook_options options{};
  // In this mode a row is written out once a later one starts, so rows must come in rising order.
  options.constant_memory = LXW_TRUE;
  const std::string name = path_to_utf8(file);
  lxw_workbook* workbook = workbook_new_opt(name.c_str(), &options);
  if (!workbook) throw std::runtime_error("无法创建表格文件 " + target);

  std::string failure;
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
  if (!worksheet) {
    failure = "无法创建工作表";
  } else {
    // Exceptions are held back as text so that workbook_close below is still reached.
    try {
      Sheet sheet(worksheet, context);
      for (std::size_t c = 0; c < columns.size(); ++c) sheet.cell(0, static_cast<lxw_col_t>(c), columns[c]);
      lxw_row_t row = 1;
      for (const auto& entry : list) {
        // Nulls are skipped without using up a row number, so the rows stay contiguous.
        if (!entry) continue;
        write_row(sheet, row++, *entry);
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  // Closing writes the file and frees the workbook, also after a failure.
  const lxw_error err = workbook_close(workbook);
  // The earlier failure is reported ahead of a close error, and throwing makes
  // replace_file_atomically drop the temporary file and keep the old target.
  if (!failure.empty()) throw std::runtime_error(failure);
  if (err != LXW_NO_ERROR)
    throw std::runtime_error("无法写入表格文件 " + target + "：" + workbook_error_text(err));
}

template <class Ptr>
bool export_excel_list(const std::vector<Ptr>& list, const ExportContext& context) {
  const std::vector<std::string> columns = excel_columns(list);
  try {
    const std::string path = export_detail::checked_export_path(context, "xlsx");
    replace_file_atomically(path_from_utf8(path), [&](const std::filesystem::path& temp) {
      write_workbook(temp, list, columns, context, path);
    });
    // Reached only after the rename has succeeded.
    context.log.log("导出成功 请查看 " + path, "SUCCESS");
    return true;
  } catch (const std::exception& e) {
    context.log.log(e.what(), "ERROR");
  }
  return false;
}

}  // namespace

std::vector<std::string> excel_columns(const std::vector<UserPtr>& users) {
  if (!has_record(users)) return {};
  return {kUserColumns.begin(), kUserColumns.end()};
}

std::vector<std::string> excel_columns(const std::vector<MessagePtr>& messages) {
  if (!has_record(messages)) return {};
  return {kMessageColumns.begin(), kMessageColumns.end()};
}

bool export_excel(const std::vector<UserPtr>& users, const ExportContext& context) {
  return export_excel_list(users, context);
}
bool export_excel(const std::vector<MessagePtr>& messages, const ExportContext& context) {
  return export_excel_list(messages, context);
}

}  // namespace tessaly
