// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "留言板": every message of the board the archive keeps, newest first, with
// its replies (views/BoardView.qml). Each message is shown as the safe text
// the board module made of its markup (store/board_state.hpp), never as
// markup. The list is read on a worker.
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "parsing/board_page.hpp"
#include "views/module_list_model.hpp"
#include "views/thread_models.hpp"

namespace tessaly {

struct BoardRow {
  ThreadEntry entry;
  bool is_private = false;  // 悄悄话
  std::vector<ThreadEntry> replies;
};

BoardRow board_row(const BoardMessage& message);

struct BoardRows {
  std::vector<BoardRow> rows;
  QString error;  // empty when the archive could be read
};

// Every message the archive at `archive_file` keeps. Runs on a worker.
BoardRows read_board_rows(const std::filesystem::path& archive_file);

class BoardModel : public tessaly::ModuleListModel {  // qualified: for the QML type information
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("BoardModel is made by the application controller")

 public:
  enum Role { AuthorRole = Qt::UserRole + 1, TimeRole, TextRole, IsPrivateRole, ReplyCountRole, RepliesRole };

  explicit BoardModel(BackgroundJobs& jobs, QObject* parent = nullptr);

  // Swaps a read in (the job's answer; tests give rows directly).
  void set_rows(std::vector<BoardRow> rows);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 protected:
  void start_read(const std::filesystem::path& file, std::uint64_t generation) override;

 private:
  std::vector<BoardRow> rows_;
  // The reply models made so far, by row (children of this model).
  mutable std::unordered_map<std::size_t, ReplyListModel*> replies_;
};

}  // namespace tessaly
