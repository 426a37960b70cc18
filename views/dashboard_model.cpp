// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/dashboard_model.hpp"

#include <QVariantMap>

#include "model/content_state.hpp"
#include "core/datetime.hpp"
#include "model/records.hpp"
#include "views/card_list_model.hpp"
#include "views/local_pictures.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

namespace {

// Turns the collections into the dashboard's figures and wraps them in the object QML reads.
// dashboard_figures does the counting and formatting and returns plain values; the Dashboard
// constructor takes them over and builds the ranking model. The quotation and the memories come
// later: set_quotation emits a signal, but read_memories does not, so it has to run before QML
// reads that property. Each interaction line is kept both in parts and as HTML with its texts
// escaped, so a name containing "<" shows as written.
QVariantMap line(const QString& lead, const QString& value, const QString& tail) {
  const QString spaced = " " + value + " ";
  QString html = lead.toHtmlEscaped() + "<b><font color=\"#64B5F6\">&nbsp;" + value.toHtmlEscaped() +
                 "&nbsp;</font></b>" + tail.toHtmlEscaped();
  return QVariantMap{{"lead", lead}, {"value", spaced}, {"tail", tail}, {"html", html}};
}

}  // namespace

DashboardFigures dashboard_figures(const ContentState& state, const Endpoints& endpoints) {
  DashboardFigures f;
  const QString none = QStringLiteral("无");
  f.username = state.now_login_user ? qs(state.now_login_user->username) : none;
  f.avatar_url = state.now_login_user ? picture_source(state, state.now_login_user->avatar_url) : QString();
  f.says_count = static_cast<int>(state.user_says.size());
  f.leaves_count = static_cast<int>(state.leaves.size());
  f.friends_count = static_cast<int>(state.friends.size());

  f.first_post_time = none;
  f.first_post_content = none;
  // The size test comes first because back() on an empty vector is undefined; the entry itself can
  // also be null. In both cases the two "无" values stay.
  if (!state.user_says.empty() && state.user_says.back()) {
    const Message& first = *state.user_says.back();
    f.first_post_time = first.time ? qs(format_datetime(*first.time)) : none;
    // A post without content gives an empty string, which keeps it apart from having no post at
    // all.
    f.first_post_content = first.content ? qs(*first.content) : QString();
  }

  // Takes the first entry as the top one, since nothing is sorted here. With an empty ranking the
  // line shows "@无".
  const QString top =
      state.most_interactive_user.empty() ? none : qs(state.most_interactive_user.front().username);
  f.interaction_lines = {
      line("你发布了", QString::number(f.says_count), "条说说"),
      line("有", QString::number(f.leaves_count), "条留言"),
      line("有", QString::number(f.friends_count), "个人与你空间有过交互"),
      line("最早的说说发布在", f.first_post_time, "，那个时候的你有这么多烦恼嘛"),
      line("和你交互最多的人是", "@" + top, "现在的她/他怎么样了呢"),
  };

  // Positions follow the given order from 1, so two entries with equal counts still get different
  // numbers.
  int position = 1;
  for (const RankEntry& entry : state.most_interactive_user) {
    RankingEntryData row;
    row.position = position++;
    row.username = qs(entry.username);
    row.uin = qs(entry.uin);
    row.count = static_cast<qlonglong>(entry.count);
    row.avatar_url = picture_source(state, avatar_url_for(endpoints, entry.uin));
    row.text = QStringLiteral("@%1 交互%2次").arg(row.username).arg(entry.count);
    row.name_text = QStringLiteral("@%1").arg(row.username);
    row.count_text = QStringLiteral(" 交互%1次").arg(entry.count);
    f.ranking.push_back(std::move(row));
  }
  return f;
}

Dashboard::Dashboard(const ContentState& state, const Endpoints& endpoints, QObject* parent)
    : Dashboard(dashboard_figures(state, endpoints), parent) {}

// f_ is declared before ranking_model_ and so is initialised first. The model must copy from
// f_.ranking, because `figures` has been moved from by then.
Dashboard::Dashboard(DashboardFigures figures, QObject* parent)
    : QObject(parent),
      f_(std::move(figures)),
      ranking_model_(new CardListModel<RankingEntryData>(f_.ranking, this)) {}

void Dashboard::set_quotation(const Quotation& quotation) {
  quotation_ = qs(quotation_text(quotation));
  // Set before the signal, which both quotation properties share.
  quotation_done_ = true;
  emit quotationChanged();
}

void Dashboard::read_memories(const QString& archive_file, const Endpoints& endpoints, BackgroundJobs& jobs) {
  // Only the first call with an archive has an effect; later ones keep the existing model.
  if (memories_ || archive_file.isEmpty()) return;
  memories_ = new TimelineModel(jobs, this);
  memories_->set_on_this_day_only(true);
  memories_->set_endpoints(endpoints);
  // Given last, so the day filter and the endpoints are in place when the model learns of its
  // archive.
  memories_->set_archive_file(archive_file);
}

}  // namespace tessaly
