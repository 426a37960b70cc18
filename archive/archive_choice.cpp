// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive_choice.hpp"

namespace tessaly::archive {

namespace {

// The directory named after the account, else archives that name it as their owner.
std::vector<const ArchiveListing*> of_account(const std::vector<ArchiveListing>& found,
                                              const std::string& account) {
  // Both lists are filled in one pass, but a directory name match wins outright: with directory
  // "123" and a directory "old" owned by "123", only the first is returned. The pointers refer
  // into `found`.
  std::vector<const ArchiveListing*> by_dir, by_owner;
  for (const ArchiveListing& listing : found) {
    if (listing.account_dir_name == account) by_dir.push_back(&listing);
    if (listing.summary && listing.summary->uin == account) by_owner.push_back(&listing);
  }
  return by_dir.empty() ? by_owner : by_dir;
}

}  // namespace

ArchiveChoice choose_archive(const std::vector<ArchiveListing>& found,
                             const std::optional<std::string>& account) {
  ArchiveChoice choice;
  std::vector<const ArchiveListing*> candidates;
  if (account) {
    candidates = of_account(found, *account);
  } else {
    for (const ArchiveListing& listing : found) {
      // Without an account, unreadable archives are passed over, so one readable archive beside a
      // broken one is still chosen.
      if (listing.summary) candidates.push_back(&listing);
    }
  }
  if (candidates.empty()) {
    choice.error = account ? "no archive of account " + *account + " in the output directory"
                           : "no archive in the output directory; run a harvest first";
    return choice;
  }
  // This can happen with an account too, when two directories with other names both hold archives
  // owned by it.
  if (candidates.size() > 1) {
    choice.error = "several archives in the output directory; choose one with --account UIN";
    return choice;
  }
  // Reached only with an account, through a match by directory name, which needs no summary.
  if (!candidates.front()->summary) {
    choice.error = "the archive cannot be read: " + candidates.front()->error;
    return choice;
  }
  // Copied, so the choice does not depend on the lifetime of `found`.
  choice.chosen = *candidates.front();
  return choice;
}

std::string listing_lines(const std::vector<ArchiveListing>& found) {
  std::string lines;
  for (const ArchiveListing& listing : found) {
    if (!listing.summary) {
      lines += "  " + listing.account_dir_name + "  （无法读取：" + listing.error + "）\n";
      continue;
    }
    const ArchiveSummary& s = *listing.summary;
    lines += "  " + listing.account_dir_name + "  " + s.name + "  " + std::to_string(s.items) + " 条";
    // The owner is shown only where it differs from the directory name, since --account accepts
    // either.
    if (!s.uin.empty() && s.uin != listing.account_dir_name) lines += "  （存档账号 " + s.uin + "）";
    if (s.last_harvest) lines += "  上次获取 " + format_datetime_seconds(s.last_harvest->started);
    lines += "\n";
  }
  return lines;
}

}  // namespace tessaly::archive
