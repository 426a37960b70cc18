// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/picture_wall_model.hpp"

#include <QStringList>

#include "model/content_state.hpp"
#include "core/datetime.hpp"
#include "views/image_actions.hpp"
#include "views/local_pictures.hpp"
#include "views/paginated_container.hpp"

namespace tessaly {

// Filters a message list once, at construction, into entries that pair a shared message with its
// position in that list. Rows are indexes into entries_, which does not change afterwards, so the
// count stays constant for QML. A view's request goes through data to the getter for its role, and
// QML can also call the getters directly. They fetch the message through message_at and build
// their text at each call.
PictureWallModel::PictureWallModel(ContentState& state, StatusLog& log, BackgroundJobs& jobs, QObject* parent)
    : PictureWallModel(state.all_messages, state, log, jobs, parent) {}

PictureWallModel::PictureWallModel(const std::vector<MessagePtr>& messages, ContentState& state,
                                   StatusLog& log, BackgroundJobs& jobs, QObject* parent)
    : QAbstractListModel(parent), state_(state), image_actions_(new ImageActions(state, log, jobs, this)) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const MessagePtr& m = messages[i];
    if (!has_image_url(m)) continue;
    // With pictures only at positions 1 and 4 of the list, rows 0 and 1 carry message_index 1 and
    // 4.
    entries_.push_back({m, static_cast<int>(i)});
  }
}

PictureWallModel::~PictureWallModel() = default;

int PictureWallModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a tile, and tiles have no children.
  return parent.isValid() ? 0 : count();
}

QVariant PictureWallModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  switch (role) {
    case ImageUrlRole:
      return imageUrl(index.row());
    case TimeTextRole:
      return timeText(index.row());
    case ImageSourceRole:
      return imageSource(index.row());
    case MessageIndexRole:
      return entries_[static_cast<std::size_t>(index.row())].message_index;
    default:
      return {};
  }
}

QHash<int, QByteArray> PictureWallModel::roleNames() const {
  return {{ImageUrlRole, "pictureUrl"},
          {TimeTextRole, "pictureTime"},
          {MessageIndexRole, "messageIndex"},
          {ImageSourceRole, "pictureSource"}};
}

MessagePtr PictureWallModel::message_at(int row) const {
  // The getters rely on this null for a bad row and turn it into an empty string.
  if (row < 0 || row >= count()) return nullptr;
  return entries_[static_cast<std::size_t>(row)].message;
}

QString PictureWallModel::imageUrl(int row) const {
  const MessagePtr m = message_at(row);
  return m && m->images ? QString::fromStdString(*m->images) : QString();
}

QString PictureWallModel::imageSource(int row) const {
  const MessagePtr m = message_at(row);
  return m && m->images ? picture_source(state_, *m->images) : QString();
}

QString PictureWallModel::timeText(int row) const {
  const MessagePtr m = message_at(row);
  return m && m->time ? QString::fromStdString(format_datetime(*m->time)) : QString();
}

QString PictureWallModel::caption(int row) const {
  const MessagePtr m = message_at(row);
  if (!m) return {};
  QStringList parts;
  if (m->user && !m->user->username.empty()) parts << QString::fromStdString(m->user->username);
  if (m->time) parts << QString::fromStdString(format_datetime(*m->time)).left(10);
  if (m->content) {
    // Line breaks and runs of white space become single spaces, and text of white space alone
    // becomes empty and is left out.
    const QString text = QString::fromStdString(*m->content).simplified();
    constexpr int kShown = 40;
    // Text of 40 characters is shown whole; 41 become the first 40 and the ellipsis.
    if (!text.isEmpty()) parts << (text.size() > kShown ? text.left(kShown) + QStringLiteral("…") : text);
  }
  // Joining only the parts that exist leaves no stray separator when the author, time or text is
  // missing.
  return parts.join(QStringLiteral(" · "));
}

}  // namespace tessaly
