// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/list_exports.hpp"

#include <string>
#include <type_traits>

#include "export/exporters.hpp"
#include "export/output_dir.hpp"

namespace tessaly::archive {

namespace {

// One of the five lists; exactly one of the two pointers is set.
struct ListToExport {
  const char* title;
  const std::vector<MessagePtr>* messages;
  const std::vector<UserPtr>* users;
};

template <class Record>
bool export_records(const std::vector<Record>& records, ExportFormat format, const ExportContext& context) {
  switch (format) {
    case ExportFormat::json:
      return export_json(records, context);
    case ExportFormat::markdown:
      return export_markdown(records, context);
    case ExportFormat::excel:
      return export_excel(records, context);
    case ExportFormat::html:
      if constexpr (std::is_same_v<Record, MessagePtr>) return export_html(records, context);
      return false;
  }
  return false;
}

}  // namespace

ExportTally export_lists(const ContentState& state, const std::vector<ExportFormat>& formats,
                         const Endpoints& endpoints, StatusLog& log, std::ostream& out,
                         const CancelToken& cancel) {
  const std::string uin = state.now_login_user ? state.now_login_user->uin : std::string();
  // In the order of the window's tabs.
  const ListToExport lists[] = {
      {"说说列表", &state.user_says, nullptr}, {"留言列表", &state.leaves, nullptr},
      {"好友列表", nullptr, &state.friends},   {"转发列表", &state.forward, nullptr},
      {"其他列表", &state.other, nullptr},
  };
  ExportTally tally;
  for (const ListToExport& list : lists) {
    const ExportContext context{list.title, state.save_path, uin, endpoints, log};
    for (const ExportFormat format : formats) {
      if (format == ExportFormat::html && list.users) continue;
      if (cancel.cancelled()) {
        tally.cancelled = true;
        return tally;
      }
      const bool ok = list.users ? export_records(*list.users, format, context)
                                 : export_records(*list.messages, format, context);
      if (!ok) {
        ++tally.failed;
        continue;
      }
      ++tally.written;
      out << export_file_name(state.save_path, uin, list.title, std::string(format_word(format))) << '\n';
      out.flush();
    }
  }
  return tally;
}

}  // namespace tessaly::archive
