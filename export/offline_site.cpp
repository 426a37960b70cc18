// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/offline_site.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "export/atomic_file.hpp"
#include "export/site_data.hpp"
#include "export/site_lock.hpp"
#include "site_assets.hpp"  // generated from export/site/ at build time
#include "store/picture_state.hpp"
#include "store/site_reads.hpp"

namespace tessaly {

namespace {

namespace fs = std::filesystem;

// A stamp that differs between writes, so that the data files of a new write
// never replace those the published manifest (or a page opened before) is
// still reading. Two writes within one millisecond get different stamps; the
// site lock keeps another writer from taking the same one meanwhile.
std::string write_stamp(const fs::path& site_dir) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Starts at the current millisecond and counts up until a stamp is free: if 1500 is taken, 1501
  // is tried next.
  for (auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();; ++stamp) {
    std::string text = std::to_string(stamp);
    const auto taken = [&](const char* part) {
      std::error_code error;
      // A file whose existence cannot be determined counts as taken, so its stamp is passed over.
      return fs::exists(site_dir / ("data-" + text + "-" + part + ".js"), error) || error;
    };
    // Chunk numbers start at 0, so testing that one finds any write that had items; the section
    // keys find a write that had sections only.
    if (!taken("0") &&
        std::none_of(site_detail::kSectionKeys.begin(), site_detail::kSectionKeys.end(), taken))
      return text;
  }
}

bool is_chunk_file(const std::string& name) {
  // The prefix and suffix take 5 + 3 = 8 characters, so a longer name has something between them.
  // The manifest, sections.js and the other fixed names do not match and survive the cleanup.
  return name.rfind("data-", 0) == 0 && name.size() > 8 && name.compare(name.size() - 3, 3, ".js") == 0;
}

// The chunks of earlier writes, once the manifest that names `keep` has
// replaced theirs (no other writer runs meanwhile, so no published manifest
// names them); a file that cannot be removed now is removed by a later write.
void remove_old_chunks(const fs::path& site_dir, const std::vector<std::string>& keep) {
  std::error_code error;
  for (fs::directory_iterator it(site_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (is_chunk_file(name) && std::find(keep.begin(), keep.end(), name) == keep.end()) {
      // Kept apart from `error`, which the loop tests: a failed removal must not end the scan.
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

void make_directory(const fs::path& dir) {
  // An existing directory is not an error here, so repeated writes pass.
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) throw FileWriteError("无法创建目录 " + path_to_utf8(dir) + "：" + error.message());
}

}  // namespace

// The order of the steps keeps the site readable during a write. Data files get fresh names, the
// manifest that names them is replaced once they are all in place, and older data files go last.
// If a step before the manifest throws, the earlier manifest and its data files are still there.
fs::path write_offline_site(const fs::path& account_dir, const OfflineSiteContent& content) {
  const fs::path site_dir = account_dir / "site";
  make_directory(site_dir);
  // Stays in scope until the function returns, so it covers the choice of the stamp as well as the
  // cleanup.
  const SiteWriteLock lock(account_dir, kSiteLockPatience);
  if (!lock.held())
    throw FileWriteError("另一个程序正在写入离线存档，本次未写入（锁文件 " +
                         path_to_utf8(SiteWriteLock::file_in(account_dir)) + "）");
  write_file_atomically(site_dir / "app.js", site_assets::app_js());
  write_file_atomically(site_dir / "site.css", site_assets::site_css());

  const auto ordered = site_detail::newest_first(content.items);
  const site_detail::LocalPictures pictures(account_dir, content.saved_pictures);
  const std::string stamp = write_stamp(site_dir);
  std::vector<std::string> chunk_files;
  // The first chunk has its own size. Were the sizes 2 and 3, seven items would start chunks at 0,
  // 2 and 5, and 8 would end the loop; the last count may thus reach past the end. No items means
  // no chunk.
  for (std::size_t first = 0; first < ordered.size();) {
    const std::size_t count = chunk_files.empty() ? kSiteFirstChunkItems : kSiteChunkItems;
    // Taken before the name is added, so the number equals the chunk's index in chunk_files.
    const int number = static_cast<int>(chunk_files.size());
    chunk_files.push_back("data-" + stamp + "-" + std::to_string(number) + ".js");
    write_file_atomically(site_dir / chunk_files.back(),
                          site_detail::chunk_text(ordered, first, count, number, pictures));
    first += count;
  }
  std::vector<site_detail::SectionFile> sections;
  const auto section_data = site_detail::section_files(content.sections, account_dir);
  // Written only when there is a section to show; a copy from an earlier write stays, as the
  // cleanup leaves that name alone.
  if (!section_data.empty()) write_file_atomically(site_dir / "sections.js", site_assets::sections_js());
  for (const site_detail::SectionData& data : section_data) {
    sections.push_back({data.key, "data-" + stamp + "-" + data.key + ".js", data.count});
    write_file_atomically(site_dir / sections.back().file, data.text);
  }
  // Must come after every chunk and section file, because a page that reads the new manifest will
  // ask for them at once.
  write_file_atomically(site_dir / "manifest.js",
                        site_detail::manifest_text({content, ordered, chunk_files, account_dir, &sections}));
  fs::path index = account_dir / "index.html";
  write_file_atomically(index, site_assets::index_html());
  // Added only now: the manifest was given chunk_files as its list of item chunks, where section
  // files do not belong. From here on the vector serves as the list of files to keep.
  for (const site_detail::SectionFile& section : sections) chunk_files.push_back(section.file);
  remove_old_chunks(site_dir, chunk_files);
  return index;
}

// Gathers the content from an open archive and writes the site beside the archive's file. A
// std::exception from reading or writing ends as one ERROR line and an empty result.
std::optional<fs::path> write_offline_site(Archive& archive, const Endpoints& endpoints, StatusLog& log) {
  try {
    const fs::path account_dir = archive.file().parent_path();
    OfflineSiteContent content;
    const ArchiveSummary summary = archive.summary();
    content.owner_uin = summary.uin;
    content.owner_name = summary.name;
    content.items = archive.load_items(endpoints);
    content.people = people_met(archive);
    content.saved_pictures = saved_picture_paths(archive);
    content.written_at = local_now();
    content.sections = read_site_sections(archive);
    fs::path index = write_offline_site(account_dir, content);
    log.log("离线存档已写入 " + path_to_utf8(index), "SUCCESS");
    return index;
  } catch (const std::exception& e) {
    log.log(std::string("离线存档写入失败：") + e.what(), "ERROR");
  }
  return std::nullopt;
}

std::optional<fs::path> write_offline_site(const fs::path& account_dir, const Endpoints& endpoints,
                                           StatusLog& log) {
  try {
    // Opened for reading only, as the site is written from the archive's content.
    Archive archive(Archive::file_in(account_dir), ArchiveAccess::read);
    return write_offline_site(archive, endpoints, log);
  } catch (const ArchiveError& e) {
    // Reached when the archive cannot be opened; the overload called above catches and logs its
    // own exceptions, so a failure is not reported twice.
    log.log(std::string("离线存档写入失败：") + e.what(), "ERROR");
  }
  return std::nullopt;
}

}  // namespace tessaly
