// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/board_model.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "store/archive.hpp"
#include "store/board_state.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

namespace {

// Reads the message board of an archive into rows and serves them to QML, each message with its
// replies as a nested list model. start_read does the reading on a job; its callback swaps the
// rows in through set_rows and then ends the read with finish. Reply models are made on demand and
// cached by row number, so they have to go whenever the rows change.
ThreadEntry entry_of(const BoardEntry& entry) {
  return {qs(entry.nickname.empty() ? entry.uin : entry.nickname), thread_time(entry.time), qs(entry.text)};
}

}  // namespace

BoardRow board_row(const BoardMessage& message) {
  BoardRow row{entry_of(message), message.secret, {}};
  for (const BoardEntry& reply : message.replies) row.replies.push_back(entry_of(reply));
  return row;
}

BoardRows read_board_rows(const std::filesystem::path& archive_file) {
  BoardRows out;
  try {
    Archive archive(archive_file, ArchiveAccess::read);
    const std::vector<BoardMessage> messages = board_state::messages(archive.database());
    out.rows.reserve(messages.size());
    for (const BoardMessage& message : messages) out.rows.push_back(board_row(message));
  } catch (const std::exception& e) {  // ArchiveError above all
    // Rows added before the failure are dropped, so an error does not come with a partial list.
    out.rows.clear();
    out.error = QString::fromUtf8(e.what());
  }
  return out;
}

BoardModel::BoardModel(BackgroundJobs& jobs, QObject* parent)
    : ModuleListModel(
          jobs,
          {QStringLiteral("条留言"), QStringLiteral("还没有备份留言板。下次获取内容时会一并备份。"),
           QStringLiteral("留言板保存在存档里，现在没有打开的存档。")},
          parent) {}

void BoardModel::start_read(const std::filesystem::path& file, std::uint64_t generation) {
  jobs().run(
      this, [file](const CancelToken&) { return std::make_shared<BoardRows>(read_board_rows(file)); },
      [this, generation](const std::shared_ptr<BoardRows>& read) {
        // An outdated answer changes neither the rows nor the read's state.
        if (!is_current(generation)) return;
        // The callback gets a const reference to the pointer, not to the rows, so they can be
        // moved out instead of copied.
        set_rows(std::move(read->rows));
        finish(generation, read->error);
      });
}

void BoardModel::set_rows(std::vector<BoardRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  // deleteLater rather than delete, because delegates may still use these models until control is
  // back in the event loop. The cache is emptied inside the reset, so a view asking again gets
  // models of the new rows.
  for (auto& [row, model] : replies_) model->deleteLater();
  replies_.clear();
  endResetModel();
  emit stateChanged();
}

int BoardModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant BoardModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto at = static_cast<std::size_t>(index.row());
  const BoardRow& message = rows_[at];
  switch (role) {
    case AuthorRole:
      return message.entry.author;
    case TimeRole:
      return message.entry.time;
    case TextRole:
      return message.entry.text;
    case IsPrivateRole:
      return message.is_private;
    case ReplyCountRole:
      return static_cast<int>(message.replies.size());
    case RepliesRole: {
      // A reference into the map: a row not seen before gets a null entry, and the assignment
      // below fills it. Later calls return the same object.
      ReplyListModel*& model = replies_[at];
      // data() is const, but a parent must not be, hence the cast. As their parent, this model
      // also deletes the reply models still alive when it goes.
      if (!model) model = new ReplyListModel(message.replies, const_cast<BoardModel*>(this));
      return QVariant::fromValue<QObject*>(model);
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> BoardModel::roleNames() const {
  return {{AuthorRole, "author"},
          {TimeRole, "time"},
          {TextRole, "text"},
          {IsPrivateRole, "isPrivate"},
          {ReplyCountRole, "replyCount"},
          {RepliesRole, "replies"}};
}

}  // namespace tessaly
