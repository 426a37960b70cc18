// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A second kind of content for the tests of the backup run: "notes", one per
// line of the answer to GET {server}/notes, kept in a table of their own. It
// is served by its own loopback server and plugs in with one registration:
//
//   FakeNotesServer notes;
//   const ModuleRegistration added{notes.factory()};
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "support/local_server.hpp"
#include "sync/module_registry.hpp"

namespace tessaly::test {

class FakeNotesServer {
 public:
  // Serves `notes`, one a line.
  explicit FakeNotesServer(std::vector<std::string> notes);
  ModuleFactory factory() const;
  int requests() const { return requests_->load(); }

 private:
  LocalServer server_;
  std::shared_ptr<std::atomic<int>> requests_ = std::make_shared<std::atomic<int>>(0);
};

// The notes stored in the archive of `account_dir`, in order.
std::vector<std::string> stored_notes(const std::filesystem::path& account_dir);

// The line the module logs once it has stored what it read.
std::string notes_stored_line(std::size_t count);

}  // namespace tessaly::test
