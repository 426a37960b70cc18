// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 日志 view (BlogsView.qml): the blogs of the open archive listed by
// year, and one blog read with its title, time, category, body and
// comments. The list is read on a worker, afresh on reload(); an opened
// body is made safe on a worker too (blog_body.hpp) and names no address
// but its saved pictures' files. Links open in the system browser, and
// only http(s) ones.
//
//   BlogsView { blogs: AppController.view }   // made by openModuleView("Blogs")
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "views/background_jobs.hpp"
#include "views/blog_models.hpp"

namespace tessaly {

class StatusLog;

class BlogsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("BlogsViewModel is made by the application controller")

  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // One calm sentence when there is nothing to show; "" otherwise.
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(tessaly::BlogListModel* blogs READ blogs CONSTANT)
  // The open blog and its comments, for the reader.
  Q_PROPERTY(tessaly::BlogReaderModel* reader READ reader CONSTANT)
  Q_PROPERTY(int openedComments READ opened_comments NOTIFY openedChanged)
  // The open blog's row, -1 while the list is shown.
  Q_PROPERTY(int opened READ opened NOTIFY openedChanged)
  Q_PROPERTY(QString openedTitle READ opened_title NOTIFY openedChanged)
  Q_PROPERTY(QString openedTime READ opened_time NOTIFY openedChanged)
  Q_PROPERTY(QString openedCategory READ opened_category NOTIFY openedChanged)
  // The body as rich text once it has been made safe; "" until then.
  Q_PROPERTY(QString openedBody READ opened_body NOTIFY bodyChanged)
  Q_PROPERTY(bool bodyBusy READ body_busy NOTIFY bodyChanged)

 public:
  // The widest a picture of a body is drawn.
  static constexpr int kPictureWidth = 720;

  // `log` outlives the view.
  BlogsViewModel(BackgroundJobs& jobs, StatusLog& log, QObject* parent = nullptr);

  // Reads the blogs of `archive_file` ("": no archive) on a job.
  void load(const QString& archive_file);
  void reload() { load(archive_file_); }

  bool busy() const { return busy_; }
  QString note() const { return note_; }
  BlogListModel* blogs() const { return blogs_; }
  BlogReaderModel* reader() const { return reader_; }
  int opened_comments() const { return reader_->comment_count(); }
  int opened() const { return opened_; }
  QString opened_title() const;
  QString opened_time() const;
  QString opened_category() const;
  QString opened_body() const { return body_; }
  bool body_busy() const { return body_busy_; }

  Q_INVOKABLE void openBlog(int row);
  // Back to the list.
  Q_INVOKABLE void back();
  // A link in a body: opened in the system browser when it is http(s);
  // false (and nothing opened) otherwise.
  Q_INVOKABLE bool openLink(const QString& link);
  static bool is_browser_link(const QString& link);

 signals:
  void changed();
  void openedChanged();
  void bodyChanged();

 private:
  void show(BlogCards blogs, QString note);
  void make_body();

  BackgroundJobs& jobs_;
  StatusLog& log_;
  JobSeries reads_;
  JobSeries bodies_;
  QString archive_file_;
  BlogListModel* blogs_;
  BlogReaderModel* reader_;
  bool busy_ = true;
  QString note_;
  int opened_ = -1;
  QString body_;
  bool body_busy_ = false;
};

}  // namespace tessaly
