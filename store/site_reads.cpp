// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/site_reads.hpp"

#include "store/sqlite_db.hpp"

namespace tessaly {

// Rows come in rowid order, and a NULL avatar_path becomes nullopt, while a NULL uin or name would
// read as empty text.
std::vector<PersonMet> people_met(Archive& archive) {
  sql::Statement query(archive.database(), "SELECT uin, name, avatar_path FROM person ORDER BY rowid");
  std::vector<PersonMet> people;
  while (query.step()) people.push_back({query.text(0), query.text(1), query.optional_text(2)});
  return people;
}

}  // namespace tessaly
