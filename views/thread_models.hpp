// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The threads under a 说说 or a board message: the replies (author, time,
// text) and a post's comments, each with its pictures and its replies. The
// rows are prepared on a worker; these models only hand them to QML, which
// reaches them through a role of the post or message that owns them.
#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

namespace tessaly {

// One line of a thread as shown: the author's name, the time, the safe text.
struct ThreadEntry {
  QString author;
  QString time;  // empty when the service gave none
  QString text;
};

// A time of the service (Unix seconds) as the window writes it; empty when
// there is none.
QString thread_time(const std::optional<long long>& seconds);

class ReplyListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("ReplyListModel belongs to a post or a board message")

 public:
  enum Role { AuthorRole = Qt::UserRole + 1, TimeRole, TextRole };

  explicit ReplyListModel(std::vector<ThreadEntry> replies, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::vector<ThreadEntry> replies_;
};

struct CommentRow {
  ThreadEntry entry;
  QStringList pictures;  // file: URLs; an empty string where the picture is not saved
  std::vector<ThreadEntry> replies;
};

// A post's comments. Only the first few are rows until `expanded`, so that a
// post with hundreds of comments does not build them all as it scrolls by.
class CommentListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("CommentListModel belongs to a post")
  Q_PROPERTY(int total READ total CONSTANT)
  Q_PROPERTY(bool expanded READ expanded WRITE set_expanded NOTIFY expandedChanged)
  // Some comments are not rows yet ("显示全部 N 条评论").
  Q_PROPERTY(bool hasMore READ has_more NOTIFY expandedChanged)

 public:
  enum Role { AuthorRole = Qt::UserRole + 1, TimeRole, TextRole, PicturesRole, RepliesRole };
  static constexpr int shown_at_first = 10;

  explicit CommentListModel(std::vector<CommentRow> comments, QObject* parent = nullptr);

  int total() const { return static_cast<int>(comments_.size()); }
  bool expanded() const { return expanded_; }
  void set_expanded(bool expanded);
  bool has_more() const { return rowCount() < total(); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void expandedChanged();

 private:
  std::vector<CommentRow> comments_;
  bool expanded_ = false;
  // Made when a row is first drawn; children of this model.
  mutable std::vector<ReplyListModel*> replies_;
};

}  // namespace tessaly
