// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/list_exports.hpp"

#include <string>

#include "export/export_formats.hpp"
#include "export/exporters.hpp"
#include "export/output_dir.hpp"
#include "model/list_registry.hpp"

namespace tessaly::archive {

ExportTally export_lists(const ContentState& state, const std::vector<ExportFormat>& formats,
                         const Endpoints& endpoints, StatusLog& log, std::ostream& out,
                         const CancelToken& cancel) {
  // Without a logged-in user the uin is empty, and that empty value goes into the context and the
  // printed file names.
  const std::string uin = state.now_login_user ? state.now_login_user->uin : std::string();
  ExportTally tally;
  for (const ListEntry& list : content_lists) {  // in the order of the window's tabs
    const std::string title(list.title);
    const ExportContext context{title, state.save_path, uin, endpoints, log};
    for (const ExportFormat format : formats) {
      // A format that cannot write users is skipped without counting as written or failed.
      if (list.users && !export_format(format).write_users) continue;
      // Checked before each write, so a cancel that arrives during the very last file leaves
      // tally.cancelled false.
      if (cancel.cancelled()) {
        tally.cancelled = true;
        return tally;
      }
      // The registry entry holds pointers to members of ContentState; a non-null users pointer
      // marks the friends list.
      const bool ok = list.users ? write_export(format, state.*list.users, context)
                                 : write_export(format, state.*list.messages, context);
      if (!ok) {
        // One failed file does not stop the remaining formats and lists.
        ++tally.failed;
        continue;
      }
      ++tally.written;
      out << export_file_name(state.save_path, uin, title, std::string(format_word(format))) << '\n';
      out.flush();
    }
  }
  return tally;
}

}  // namespace tessaly::archive
