// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/posts_list_export.hpp"

#include "export/atomic_file.hpp"
#include "export/posts_export.hpp"
#include "store/archive_error.hpp"

namespace tessaly::archive {

// Reads the posts back from the account's archive, hands them to the exporter in the chosen
// formats, and adds the outcome to the caller's tally, which is not reset.
void export_posts_list(const std::string& save_path, const std::string& uin,
                       const std::vector<ExportFormat>& formats, const Endpoints& endpoints, StatusLog& log,
                       std::ostream& out, ExportTally& tally) {
  std::vector<ArchivedPost> posts;
  try {
    Archive archive(Archive::file_in(path_from_utf8(save_path)), ArchiveAccess::read);
    posts = archived_posts(archive);
  } catch (const ArchiveError& e) {
    log.log(std::string("无法读取存档中的说说：") + e.what(), "ERROR");
    // An archive that cannot be read counts as one failure, however many formats were asked for.
    ++tally.failed;
    return;
  }
  if (posts.empty()) return;
  const ExportContext context{kPostsListTitle, save_path, uin, endpoints, log};
  const std::vector<std::string> written = export_posts(posts, formats, context);
  for (const std::string& path : written) out << path << '\n';
  // Each path counts as one file: three formats and two paths add 2 to written and 1 to failed.
  tally.written += static_cast<int>(written.size());
  tally.failed += static_cast<int>(formats.size() - written.size());
}

}  // namespace tessaly::archive
