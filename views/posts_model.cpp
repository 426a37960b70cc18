// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/posts_model.hpp"

#include <utility>

namespace tessaly {

// Reads an archive's posts on a background job and serves them to QML as a flat list. The base
// class calls start_read; the worker returns rows and error together, and the second callback puts
// the rows in through set_rows before calling finish. Comment models are made when the comments
// role is first asked for and kept in comments_ by row number until the next swap.
PostsModel::PostsModel(BackgroundJobs& jobs, QObject* parent)
    : ModuleListModel(
          jobs,
          {QStringLiteral("条说说"), QStringLiteral("还没有备份说说全文。下次获取内容时会一并备份。"),
           QStringLiteral("说说全文保存在存档里，现在没有打开的存档。")},
          parent) {}

void PostsModel::start_read(const std::filesystem::path& file, std::uint64_t generation) {
  // The worker captures only a copy of the path and never touches the model; the second callback
  // does that.
  jobs().run(
      this, [file](const CancelToken&) { return std::make_shared<PostRows>(read_post_rows(file)); },
      [this, generation](const std::shared_ptr<PostRows>& read) {
        // Needed before set_rows: the same check inside finish would come after older rows had
        // already replaced newer ones.
        if (!is_current(generation)) return;
        set_rows(std::move(read->rows));
        // Comes after set_rows, so that listeners to the signals of finish see the new count.
        finish(generation, read->error);
      });
}

void PostsModel::set_rows(std::vector<PostRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  // A delegate still drawing an old card may hold its comments: they go
  // once the event loop has moved on.
  for (auto& [row, model] : comments_) model->deleteLater();
  // The keys are row numbers, so a kept entry would show an old post's comments under a new post.
  comments_.clear();
  endResetModel();
  // The count property is notified by this signal, which a model reset does not emit.
  emit stateChanged();
}

int PostsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PostsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto at = static_cast<std::size_t>(index.row());
  const PostRow& post = rows_[at];
  switch (role) {
    case TimeRole:
      return post.time;
    case ContentRole:
      return post.content;
    case IsPrivateRole:
      return post.is_private;
    case GoneRole:
      return post.gone;
    case WholeRole:
      return post.whole;
    case IsForwardRole:
      return post.is_forward;
    case ForwardAuthorRole:
      return post.forward_author;
    case ForwardTextRole:
      return post.forward_text;
    case PicturesRole:
      return post.pictures;
    case CommentCountRole:
      return post.comment_count;
    case CommentsRole:
      return comments_of(at);
    default:
      return {};
  }
}

QVariant PostsModel::comments_of(std::size_t row) const {
  // A row not asked for before gets a null entry here, which the next line fills through the
  // reference.
  CommentListModel*& model = comments_[row];
  if (!model) model = new CommentListModel(rows_[row].comments, const_cast<PostsModel*>(this));
  return QVariant::fromValue<QObject*>(model);
}

QHash<int, QByteArray> PostsModel::roleNames() const {
  return {{TimeRole, "time"},
          {ContentRole, "content"},
          {IsPrivateRole, "isPrivate"},
          {GoneRole, "gone"},
          {WholeRole, "whole"},
          {IsForwardRole, "isForward"},
          {ForwardAuthorRole, "forwardAuthor"},
          {ForwardTextRole, "forwardText"},
          {PicturesRole, "pictures"},
          {CommentCountRole, "commentCount"},
          {CommentsRole, "comments"}};
}

}  // namespace tessaly
