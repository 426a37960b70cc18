// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_module.hpp"

#include <httplib.h>

#include <memory>
#include <sstream>

#include "service/http_client.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly::test {

namespace {

// Supplies a small content module and the loopback server it reads from. The server answers with
// one note per line; factory() makes modules that know its address. A module first creates its
// table in prepare(), picks the harvest mode by whether notes are stored, and in read() fetches
// the answer and replaces the table's rows. stored_notes() reads those rows back for the tests.
class FakeNotes : public ContentModule {
 public:
  explicit FakeNotes(std::string url) : url_(std::move(url)) {}

  std::string_view key() const override { return "notes"; }
  std::string_view title() const override { return "笔记"; }

  void prepare(Archive& archive) override {
    archive.database().exec("CREATE TABLE IF NOT EXISTS fake_note (position INTEGER PRIMARY KEY, text TEXT)");
  }

  // Needs the table from prepare(). An empty table always gives first, even when a full run was
  // requested; with notes stored, the request decides between full and update.
  HarvestMode mode(Archive& archive, bool full_requested) override {
    sql::Statement count(archive.database(), "SELECT count(*) FROM fake_note");
    const bool stored = count.step() && count.integer(0) > 0;
    if (full_requested) return stored ? HarvestMode::full : HarvestMode::first;
    return stored ? HarvestMode::update : HarvestMode::first;
  }

  // The mode is only passed on to the report: the stored notes are replaced as a whole in every
  // mode.
  ModuleReport read(Archive& archive, HarvestMode mode, const ModuleContext& context) override {
    ModuleReport report;
    report.mode = mode;
    context.observer.on_progress_text("获取笔记中...");
    HttpRequest request;
    request.url = url_;
    request.cancel = context.cancel.flag();
    const HttpResponse answer = http_get(request);
    std::vector<std::string> notes;
    // Blank lines are dropped before numbering, so positions run from 0 without gaps.
    std::istringstream lines(answer.body);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) notes.push_back(line);
    sql::Db& db = archive.database();
    // Deleting and inserting share one transaction, so another reader of the archive sees the old
    // notes or the new ones, not an emptied table.
    db.exec("BEGIN");
    db.exec("DELETE FROM fake_note");
    sql::Statement insert(db, "INSERT INTO fake_note (position, text) VALUES (?, ?)");
    for (std::size_t i = 0; i < notes.size(); ++i) {
      insert.bind(1, static_cast<std::int64_t>(i));
      insert.bind(2, notes[i]);
      insert.step();
      // SQLite requires a reset before a statement that has been stepped can take new values.
      insert.reset();
    }
    db.exec("COMMIT");
    report.outcome = RunOutcome::complete;
    report.summary.messages = static_cast<long long>(notes.size());
    context.log.log(notes_stored_line(notes.size()), "SUCCESS");
    return report;
  }

 private:
  std::string url_;
};

}  // namespace

FakeNotesServer::FakeNotesServer(std::vector<std::string> notes) {
  std::string body;
  for (const std::string& note : notes) body += note + "\n";
  server_.server().Get("/notes",
                       [body, requests = requests_](const httplib::Request&, httplib::Response& res) {
                         ++*requests;
                         res.set_content(body, "text/plain; charset=utf-8");
                       });
  server_.start();
}

ModuleFactory FakeNotesServer::factory() const {
  // The address is copied into the factory, which therefore holds no reference to this object; the
  // server still has to be running when a module reads.
  return [url = server_.url("/notes")] { return std::make_unique<FakeNotes>(url); };
}

std::vector<std::string> stored_notes(const std::filesystem::path& account_dir) {
  Archive archive(Archive::file_in(account_dir), ArchiveAccess::read);
  std::vector<std::string> notes;
  // SQL promises no row order without ORDER BY. The table exists only once the module's prepare()
  // has run on this archive.
  sql::Statement rows(archive.database(), "SELECT text FROM fake_note ORDER BY position");
  while (rows.step()) notes.push_back(rows.text(0));
  return notes;
}

// Used by the module and open to the tests, so the expected log line cannot drift from the logged
// one.
std::string notes_stored_line(std::size_t count) {
  return "已保存 " + std::to_string(count) + " 条笔记";
}

}  // namespace tessaly::test
