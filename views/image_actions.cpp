// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/image_actions.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <exception>

#include "core/status_log.hpp"
#include "export/output_dir.hpp"
#include "model/content_state.hpp"
#include "views/background_jobs.hpp"
#include "views/local_pictures.hpp"

namespace tessaly {

namespace {

void default_saver(const std::string& url, const std::string& file_name, const std::string& save_path,
                   const std::string& uin, StatusLog& log) {
  tessaly::save_image(url, file_name, save_path, uin, log);
}

}  // namespace

ImageActions::ImageActions(ContentState& state, StatusLog& log, BackgroundJobs& jobs, QObject* parent)
    : ImageActions(state, log, jobs, &default_saver, parent) {}

ImageActions::ImageActions(ContentState& state, StatusLog& log, BackgroundJobs& jobs, Saver saver,
                           QObject* parent)
    : QObject(parent), state_(state), log_(log), jobs_(jobs), saver_(std::move(saver)) {}

ImageActions::~ImageActions() = default;

void ImageActions::copyImageLink(const QString& url) {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(url);
}

void ImageActions::saveImage(const QString& url, const QString& timeText) {
  // Everything the worker needs is copied here, on the GUI thread.
  const std::string url_copy = url.toStdString();
  const std::string name = timeText.toStdString();
  const std::string save_path = state_.save_path;
  const std::string uin = state_.now_login_user ? state_.now_login_user->uin : std::string();
  // A picture downloaded into the archive is copied rather than fetched again.
  const std::filesystem::path local = local_picture(state_, url_copy);
  // Offline with no local copy there is nothing to save from, so the save ends here. saveFinished
  // is emitted before this call returns, and pending_ is not raised.
  if (local.empty() && state_.offline) {
    log_.log("图片未保存到本地，离线时无法保存", "ERROR");
    emit saveFinished(url, timeText);
    return;
  }
  // The job captures these locals. Naming log_ or saver_ inside it would capture this instead, and
  // the worker thread would then depend on the object still being alive.
  StatusLog& log = log_;
  Saver saver = saver_;
  // Raised here and lowered in the completion handler, both on the GUI thread, so a plain int is
  // enough.
  ++pending_;
  jobs_.run(
      this,
      [=, &log](const CancelToken&) {
        try {
          // The saver is also the second try: it runs when there is no local path and when copying
          // the local file returns false.
          if (local.empty() || !save_local_image(local, name, save_path, uin, log))
            saver(url_copy, name, save_path, uin, log);
        } catch (const std::exception& e) {
          // The completion handler gets no result, so a failure shows only as this ERROR line.
          log.log(e.what(), "ERROR");
        } catch (...) {
          log.log("保存图片失败", "ERROR");
        }
      },
      [this, url, timeText] {
        // Lowered before the signal, so a slot that reads pendingSaves() no longer counts this
        // save: with two running it sees 1.
        --pending_;
        emit saveFinished(url, timeText);
      });
}

bool ImageActions::offline() const {
  return state_.offline;
}

}  // namespace tessaly
