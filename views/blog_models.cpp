// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/blog_models.hpp"

#include <climits>

namespace tessaly {

// Serves two flat lists to QML: the blog cards, and the rows of the blog being read. Each list
// swaps its content inside a model reset, so views drop their old indexes and read again. The card
// list shares an immutable vector through a pointer that must not be null, while the reader owns
// its comments.
void BlogListModel::set_blogs(BlogCards blogs) {
  beginResetModel();
  blogs_ = std::move(blogs);
  endResetModel();
}

const BlogCard* BlogListModel::blog(int row) const {
  // The bounds check the other lookups rely on: -1, used for "no blog open", gives nullptr.
  if (row < 0 || row >= rowCount()) return nullptr;
  return &(*blogs_)[static_cast<std::size_t>(row)];
}

int BlogListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(blogs_->size());
}

QHash<int, QByteArray> BlogListModel::roleNames() const {
  return {{TitleRole, "blogTitle"},       {TimeRole, "blogTime"},         {YearRole, "blogYear"},
          {StartsYearRole, "startsYear"}, {CategoryRole, "blogCategory"}, {CommentCountRole, "commentCount"}};
}

QVariant BlogListModel::data(const QModelIndex& index, int role) const {
  const BlogCard* card = blog(index.isValid() ? index.row() : -1);
  if (!card) return {};
  switch (role) {
    case TitleRole:
      return card->title;
    case TimeRole:
      return card->time;
    case YearRole:
      return card->year;
    case StartsYearRole:
      // Row 0 is tested first because no card is above it. Years 2024, 2024, 2023 give true,
      // false, true; only neighbours are compared, so the cards must arrive grouped by year.
      return index.row() == 0 || blog(index.row() - 1)->year != card->year;
    case CategoryRole:
      return card->category;
    case CommentCountRole:
      // Clamped before the cast, so a count beyond int shows as INT_MAX instead of wrapping.
      return static_cast<int>(std::min<long long>(card->comment_count, INT_MAX));
    default:
      return {};
  }
}

void BlogReaderModel::open(std::vector<BlogCommentCard> comments) {
  beginResetModel();
  open_ = true;
  comments_ = std::move(comments);
  endResetModel();
}

void BlogReaderModel::close() {
  beginResetModel();
  open_ = false;
  comments_.clear();
  endResetModel();
}

int BlogReaderModel::rowCount(const QModelIndex& parent) const {
  // Three comments give 4 rows, none gives 1.
  return parent.isValid() || !open_ ? 0 : 1 + static_cast<int>(comments_.size());
}

QHash<int, QByteArray> BlogReaderModel::roleNames() const {
  return {
      {IsBlogRole, "isBlog"}, {WhoRole, "commentWho"}, {TimeRole, "commentTime"}, {TextRole, "commentText"}};
}

QVariant BlogReaderModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == IsBlogRole) return index.row() == 0;
  if (index.row() == 0) return QString();
  // Row 1 is comments_[0]; row 0 has already returned, or the subtraction would give -1.
  const BlogCommentCard& comment = comments_[static_cast<std::size_t>(index.row() - 1)];
  switch (role) {
    case WhoRole:
      return comment.who;
    case TimeRole:
      return comment.time;
    case TextRole:
      return comment.text;
    default:
      return {};
  }
}

}  // namespace tessaly
