// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "说说全文": every 说说 the archive keeps, newest first, whole (views/PostsView.qml).
// The list is read on a worker (views/posts_rows.hpp); the comments of a post
// become a model of their own when its card is first drawn.
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <unordered_map>
#include <vector>

#include "views/module_list_model.hpp"
#include "views/posts_rows.hpp"

namespace tessaly {

class PostsModel : public tessaly::ModuleListModel {  // qualified: for the QML type information
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("PostsModel is made by the application controller")

 public:
  enum Role {
    TimeRole = Qt::UserRole + 1,
    ContentRole,
    IsPrivateRole,
    GoneRole,
    WholeRole,
    IsForwardRole,
    ForwardAuthorRole,
    ForwardTextRole,
    PicturesRole,
    CommentCountRole,
    CommentsRole
  };

  explicit PostsModel(BackgroundJobs& jobs, QObject* parent = nullptr);

  // Swaps a read in (the job's answer; tests give rows directly).
  void set_rows(std::vector<PostRow> rows);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 protected:
  void start_read(const std::filesystem::path& file, std::uint64_t generation) override;

 private:
  QVariant comments_of(std::size_t row) const;

  std::vector<PostRow> rows_;
  // The comment models made so far, by row; children of this model until
  // the next read replaces the rows.
  mutable std::unordered_map<std::size_t, CommentListModel*> comments_;
};

}  // namespace tessaly
