// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's harvest, on its worker thread: into the account's archive
// (first, update, full or resume) when the archive can be used, else in
// memory as a one-shot harvest. Qt-free.
#include <filesystem>
#include <memory>

#include "core/cancel_token.hpp"
#include "service/harvest.hpp"
#include "store/archive.hpp"

namespace tessaly {

struct WindowHarvest {
  // The end step runs (the dashboard is shown); false after a cancel or a
  // failure outside the pages.
  bool finished = false;
  // Everything the archive holds after the harvest; null when the archive
  // could not be used, and the lists are built from the batches instead.
  std::shared_ptr<ArchiveFeed> feed;
};

// `observer` gets the batches and progress; its on_finished is only a
// notice, the end step belongs to the caller once this returns.
WindowHarvest run_window_harvest(const std::filesystem::path& account_dir, const User& user, bool full,
                                 const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                                 HarvestObserver& observer, const CancelToken& cancel);

}  // namespace tessaly
