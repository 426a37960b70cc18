// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 日志 view's two lists: the blogs, grouped by year and the comments of the blog that is open.
#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

#include "views/blog_cards.hpp"

namespace tessaly {

using BlogCards = std::shared_ptr<const std::vector<BlogCard>>;

class BlogListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("BlogListModel belongs to a BlogsViewModel")

 public:
  // year: "2024 年"; starts_year: the first blog of its year (the year's
  // heading goes above it).
  enum Roles {
    TitleRole = Qt::UserRole + 1,
    TimeRole,
    YearRole,
    StartsYearRole,
    CategoryRole,
    CommentCountRole
  };

  using QAbstractListModel::QAbstractListModel;
  void set_blogs(BlogCards blogs);
  const BlogCards& blogs() const { return blogs_; }
  const BlogCard* blog(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  BlogCards blogs_ = std::make_shared<const std::vector<BlogCard>>();
};

// The open blog as the reader scrolls it: row 0 is the blog itself (its
// title, body and the comments' heading), then one row per comment; no
// rows while no blog is open.
class BlogReaderModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("BlogReaderModel belongs to a BlogsViewModel")

 public:
  enum Roles { IsBlogRole = Qt::UserRole + 1, WhoRole, TimeRole, TextRole };

  using QAbstractListModel::QAbstractListModel;
  void open(std::vector<BlogCommentCard> comments);
  void close();
  int comment_count() const { return static_cast<int>(comments_.size()); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  bool open_ = false;
  std::vector<BlogCommentCard> comments_;
};

}  // namespace tessaly
