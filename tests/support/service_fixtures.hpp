// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the service tests: quick time limits, a status log that
// keeps every entry, a harvest observer that records what it is told, and a
// session logged in to a simulator without going through the QR login.
//
// Cookie values are secrets even in tests: compare them with EXPECT_TRUE(a
// == b), never with EXPECT_EQ, so a failure never prints one.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/status_log.hpp"
#include "service/harvest.hpp"
#include "service/login_session.hpp"
#include "service/picture_download.hpp"
#include "service/service_options.hpp"

namespace tessaly::test {

// Tight limits and tiny back-off, traces kept instead of printed.
ServiceOptions quick_options(const Endpoints& endpoints);

// Downloads into `account_dir` with tight limits and tiny back-off.
PictureDownloadOptions quick_download_options(const std::filesystem::path& account_dir);

// A StatusLog whose entries are all kept, in order.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  StatusLog& log() { return log_; }
  std::vector<LogEntry> entries() const;
  // Messages of the entries at `type` (all when empty).
  std::vector<std::string> messages(const std::string& type = "") const;
  bool contains(const std::string& message, const std::string& type = "") const;
  // True when any entry's message holds `text` anywhere.
  bool any_contains(const std::string& text) const;

 private:
  StatusLog log_;
  int sink_ = 0;
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

// Records every observer call, in order, as text events plus the data.
class RecordingObserver : public HarvestObserver {
 public:
  void on_progress_text(const std::string& text) override;
  void on_message_count(long long count) override;
  void on_batch(HarvestBatch batch) override;
  void on_progress(double fraction, const std::string& line) override;
  void on_finished(const HarvestSummary& summary) override;

  std::vector<std::string> events() const;  // "text:...", "count:N", "batch:I", "progress:LINE", "finished"
  std::vector<HarvestBatch> batches() const;
  std::vector<std::string> progress_lines() const;
  std::vector<double> fractions() const;
  bool finished() const;
  HarvestSummary summary() const;
  std::size_t message_total() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<HarvestBatch> batches_;
  std::vector<std::string> lines_;
  std::vector<double> fractions_;
  bool finished_ = false;
  HarvestSummary summary_;
};

}  // namespace tessaly::test
