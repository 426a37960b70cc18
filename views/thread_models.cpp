// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/thread_models.hpp"

#include <algorithm>
#include <utility>

#include "core/datetime.hpp"

namespace tessaly {

namespace {

// A comment answers its first three roles as a reply does.
static_assert(int(CommentListModel::AuthorRole) == int(ReplyListModel::AuthorRole) &&
              int(CommentListModel::TimeRole) == int(ReplyListModel::TimeRole) &&
              int(CommentListModel::TextRole) == int(ReplyListModel::TextRole));

// Serves both models: CommentListModel passes its own role numbers, which the assertions above
// keep equal to these. A role outside the three gives an invalid QVariant.
QVariant entry_data(const ThreadEntry& entry, int role) {
  switch (role) {
    case ReplyListModel::AuthorRole:
      return entry.author;
    case ReplyListModel::TimeRole:
      return entry.time;
    case ReplyListModel::TextRole:
      return entry.text;
    default:
      return {};
  }
}

}  // namespace

// Only an absent value gives the empty string; a stored 0 is still formatted as a time.
QString thread_time(const std::optional<long long>& seconds) {
  return seconds ? QString::fromStdString(format_datetime_seconds(local_from_unix(*seconds))) : QString();
}

ReplyListModel::ReplyListModel(std::vector<ThreadEntry> replies, QObject* parent)
    : QAbstractListModel(parent), replies_(std::move(replies)) {}

int ReplyListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent, which would be a row, has no children.
  return parent.isValid() ? 0 : static_cast<int>(replies_.size());
}

QVariant ReplyListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  return entry_data(replies_[static_cast<std::size_t>(index.row())], role);
}

QHash<int, QByteArray> ReplyListModel::roleNames() const {
  return {{AuthorRole, "author"}, {TimeRole, "time"}, {TextRole, "text"}};
}

// One null slot per comment, so a row number indexes both vectors. comments_ is declared before
// replies_ and therefore already filled when its size is read here.
CommentListModel::CommentListModel(std::vector<CommentRow> comments, QObject* parent)
    : QAbstractListModel(parent), comments_(std::move(comments)), replies_(comments_.size(), nullptr) {}

// With 25 comments, expanding goes from 10 rows to 25 and announces rows 10 to 24; collapsing
// announces the same range as removed. With 10 or fewer the row count stays the same and only the
// signal is sent.
void CommentListModel::set_expanded(bool expanded) {
  if (expanded == expanded_) return;
  const int before = rowCount();
  expanded_ = expanded;
  const int after = rowCount();
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    endInsertRows();
  } else if (after < before) {
    beginRemoveRows({}, after, before - 1);
    endRemoveRows();
  }
  emit expandedChanged();
}

int CommentListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return expanded_ ? total() : std::min(total(), shown_at_first);
}

QVariant CommentListModel::data(const QModelIndex& index, int role) const {
  // While collapsed, rowCount() also shuts out comments past the first ten, though they are in
  // comments_.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const CommentRow& comment = comments_[row];
  if (role == PicturesRole) return comment.pictures;
  if (role != RepliesRole) return entry_data(comment.entry, role);
  // The reply model is built on the first request for this role and reused afterwards. As a child
  // of this model it is deleted with it, and QML does not take ownership.
  if (!replies_[row])
    replies_[row] = new ReplyListModel(comment.replies, const_cast<CommentListModel*>(this));
  return QVariant::fromValue<QObject*>(replies_[row]);
}

QHash<int, QByteArray> CommentListModel::roleNames() const {
  return {{AuthorRole, "author"},
          {TimeRole, "time"},
          {TextRole, "text"},
          {PicturesRole, "pictures"},
          {RepliesRole, "replies"}};
}

}  // namespace tessaly
