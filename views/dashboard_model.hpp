// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The summary dashboard's data, read once from the collections when the
// dashboard is made (a new one on every navigation). QML
// (views/DashboardView.qml) draws it. The figures can be read on a worker
// (DashboardFigures) and the dashboard made from them on the GUI thread. The
// quotation arrives later: the application fetches it off the GUI thread and
// hands it over with set_quotation.
#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "core/settings.hpp"
#include "views/hitokoto.hpp"
#include "views/timeline_model.hpp"

namespace tessaly {

struct ContentState;

// One entry of the friend ranking, a role each in the ranking's model.
struct RankingEntryData {
  Q_GADGET
  Q_PROPERTY(int position MEMBER position)
  Q_PROPERTY(QString username MEMBER username)
  Q_PROPERTY(QString uin MEMBER uin)
  Q_PROPERTY(qlonglong count MEMBER count)
  Q_PROPERTY(QString avatar_url MEMBER avatar_url)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(QString name_text MEMBER name_text)
  Q_PROPERTY(QString count_text MEMBER count_text)

 public:
  int position = 0;  // from 1
  QString username;
  QString uin;
  qlonglong count = 0;
  QString avatar_url;  // the saved avatar's file: URL when there is one
  QString text;        // "@{username} 交互{count}次"
  // The text in two parts, so that a long name can be cut short while the
  // count stays in full: "@{username}" and " 交互{count}次".
  QString name_text;
  QString count_text;
};

// What the dashboard shows of the collections; plain values, so that they
// can be read on any thread.
struct DashboardFigures {
  QString username;
  QString avatar_url;
  int says_count = 0;
  int leaves_count = 0;
  int friends_count = 0;
  QVariantList interaction_lines;
  QString first_post_time;
  QString first_post_content;
  std::vector<RankingEntryData> ranking;
};

DashboardFigures dashboard_figures(const ContentState& state, const Endpoints& endpoints);

class Dashboard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Dashboard is made by the router")

  // The logged-in user's name ("无" when nobody is logged in) and avatar.
  Q_PROPERTY(QString username READ username CONSTANT)
  Q_PROPERTY(QString avatarUrl READ avatar_url CONSTANT)
  Q_PROPERTY(int saysCount READ says_count CONSTANT)
  Q_PROPERTY(int leavesCount READ leaves_count CONSTANT)
  Q_PROPERTY(int friendsCount READ friends_count CONSTANT)
  // Lines 2 to 6 of the interaction card: maps of "lead", "value" (with its
  // spaces) and "tail", and "html", the line as styled text.
  Q_PROPERTY(QVariantList interactionLines READ interaction_lines CONSTANT)
  // The earliest own post (the last entry of user_says), "无" for both when
  // there is none.
  Q_PROPERTY(QString firstPostTime READ first_post_time CONSTANT)
  Q_PROPERTY(QString firstPostContent READ first_post_content CONSTANT)
  // The friend ranking: a CardListModel of RankingEntryData, and its length.
  Q_PROPERTY(QAbstractItemModel* ranking READ ranking_model CONSTANT)
  Q_PROPERTY(int rankingCount READ ranking_count CONSTANT)
  // "一言: {hitokoto}\n出自: {source}" once the quotation has arrived.
  Q_PROPERTY(QString quotation READ quotation NOTIFY quotationChanged)
  Q_PROPERTY(bool quotationDone READ quotation_done NOTIFY quotationChanged)
  // The "那年今日" items of the open archive; null without an archive.
  Q_PROPERTY(tessaly::TimelineModel* memories READ memories CONSTANT)

 public:
  Dashboard(const ContentState& state, const Endpoints& endpoints, QObject* parent = nullptr);
  explicit Dashboard(DashboardFigures figures, QObject* parent = nullptr);

  QString username() const { return f_.username; }
  QString avatar_url() const { return f_.avatar_url; }
  int says_count() const { return f_.says_count; }
  int leaves_count() const { return f_.leaves_count; }
  int friends_count() const { return f_.friends_count; }
  QVariantList interaction_lines() const { return f_.interaction_lines; }
  QString first_post_time() const { return f_.first_post_time; }
  QString first_post_content() const { return f_.first_post_content; }
  const std::vector<RankingEntryData>& ranking() const { return f_.ranking; }
  QAbstractItemModel* ranking_model() const { return ranking_model_; }
  int ranking_count() const { return static_cast<int>(f_.ranking.size()); }
  QString quotation() const { return quotation_; }
  bool quotation_done() const { return quotation_done_; }

  void set_quotation(const Quotation& quotation);
  TimelineModel* memories() const { return memories_; }
  // Reads the "那年今日" items of `archive_file` (before QML sees the dashboard).
  // `jobs` outlives the dashboard.
  void read_memories(const QString& archive_file, const Endpoints& endpoints, BackgroundJobs& jobs);

 signals:
  void quotationChanged();

 private:
  DashboardFigures f_;
  QString quotation_;
  bool quotation_done_ = false;
  TimelineModel* memories_ = nullptr;  // a child
  QAbstractItemModel* ranking_model_;  // a child
};

}  // namespace tessaly
