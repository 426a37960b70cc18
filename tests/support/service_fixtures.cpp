// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/service_fixtures.hpp"

namespace tessaly::test {

using namespace std::chrono_literals;

// Builds options with waits of milliseconds, so that tests of retries and time limits finish fast,
// and collects what the code under test reports. LogCapture gathers log entries through a sink,
// and RecordingObserver turns harvest callbacks into an ordered event list plus their data. Both
// write and read under a mutex and hand out copies, so a test can look while another thread still
// reports.
ServiceOptions quick_options(const Endpoints& endpoints) {
  ServiceOptions options;
  options.endpoints = endpoints;
  options.timeouts.login = {2000ms, 5000ms, 10000ms, mebibytes(1)};
  options.timeouts.feeds = {2000ms, 5000ms, 20000ms, mebibytes(8)};
  options.timeouts.poll_interval = 5ms;
  // The length counts as well as the waits: three entries allow three retries after the first
  // attempt.
  options.timeouts.retry_backoff = {1ms, 2ms, 3ms};
  options.timeouts.module_pace = 0ms;
  // Trace text is discarded.
  options.trace = [](std::string_view) {};
  return options;
}

PictureDownloadOptions quick_download_options(const std::filesystem::path& account_dir) {
  PictureDownloadOptions options;
  options.account_dir = account_dir;
  options.limits = {2000ms, 3000ms, 5000ms};
  options.retry_backoff = {1ms, 2ms};
  return options;
}

LogCapture::LogCapture() {
  sink_ = log_.add_sink([this](const LogEntry& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  });
}

// The sink writes to mutex_ and entries_, which are destroyed before log_, so it is removed while
// they still exist.
LogCapture::~LogCapture() {
  log_.remove_sink(sink_);
}

std::vector<LogEntry> LogCapture::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> LogCapture::messages(const std::string& type) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (type.empty() || e.type == type) out.push_back(e.message);
  return out;
}

// Takes no lock itself: messages() locks the mutex, which is not recursive, and returns a copy to
// search. The match is on the whole message, unlike any_contains().
bool LogCapture::contains(const std::string& message, const std::string& type) const {
  for (const auto& m : messages(type))
    if (m == message) return true;
  return false;
}

bool LogCapture::any_contains(const std::string& text) const {
  for (const auto& m : messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

void RecordingObserver::on_progress_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  events_.push_back("text:" + text);
}

void RecordingObserver::on_message_count(long long count) {
  std::lock_guard lock(mutex_);
  events_.push_back("count:" + std::to_string(count));
}

void RecordingObserver::on_batch(HarvestBatch batch) {
  std::lock_guard lock(mutex_);
  // The page number is read before the batch is moved away.
  events_.push_back("batch:" + std::to_string(batch.page));
  batches_.push_back(std::move(batch));
}

void RecordingObserver::on_progress(double fraction, const std::string& line) {
  std::lock_guard lock(mutex_);
  events_.push_back("progress:" + line);
  // Lines and fractions are added together under one lock, so equal indexes belong to the same
  // call.
  lines_.push_back(line);
  fractions_.push_back(fraction);
}

void RecordingObserver::on_finished(const HarvestSummary& summary) {
  std::lock_guard lock(mutex_);
  events_.push_back("finished");
  finished_ = true;
  summary_ = summary;
}

std::vector<std::string> RecordingObserver::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<HarvestBatch> RecordingObserver::batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

std::vector<std::string> RecordingObserver::progress_lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<double> RecordingObserver::fractions() const {
  std::lock_guard lock(mutex_);
  return fractions_;
}

bool RecordingObserver::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

HarvestSummary RecordingObserver::summary() const {
  std::lock_guard lock(mutex_);
  return summary_;
}

// Adds up the batches as delivered, so a message that arrives in two batches counts twice.
std::size_t RecordingObserver::message_total() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& b : batches_) n += b.messages.size();
  return n;
}

}  // namespace tessaly::test
