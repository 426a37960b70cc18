// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/module_list_model.hpp"

#include <utility>

namespace tessaly {

// Carries one read from request to result: reload raises the generation and calls start_read, and
// the subclass's job ends in finish. The summary and the empty text follow from read_once_, the
// row count, file_ and error_.
ModuleListModel::ModuleListModel(BackgroundJobs& jobs, ModuleTexts texts, QObject* parent)
    : QAbstractListModel(parent), jobs_(jobs), texts_(std::move(texts)) {}

void ModuleListModel::set_archive_file(const QString& file) {
  file_ = std::filesystem::path(file.toStdU16String());
  reload();
}

void ModuleListModel::reload() {
  // Raised even when no file is set, so a job still running for the earlier file no longer passes
  // is_current.
  ++generation_;
  if (file_.empty()) {
    reading_ = false;
    // Counts as read, so that empty_text gives the no_archive sentence instead of staying blank.
    read_once_ = true;
    emit stateChanged();
    return;
  }
  reading_ = true;
  emit stateChanged();
  start_read(file_, generation_);
}

void ModuleListModel::finish(std::uint64_t generation, const QString& error) {
  if (!is_current(generation)) return;
  reading_ = false;
  read_once_ = true;
  error_ = error;
  emit stateChanged();
  emit read();
}

QString ModuleListModel::summary() const {
  if (!read_once_) return QStringLiteral("正在读取…");
  if (count() == 0) return {};
  return QStringLiteral("共 %1 %2").arg(count()).arg(texts_.unit);
}

QString ModuleListModel::empty_text() const {
  if (!read_once_ || count() > 0) return {};
  if (file_.empty()) return texts_.no_archive;
  if (!error_.isEmpty()) return QStringLiteral("无法读取存档：") + error_;
  return texts_.nothing_yet;
}

}  // namespace tessaly
