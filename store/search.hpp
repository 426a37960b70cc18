#pragma once
// Finding items in the archive: a text in the item texts, comment texts and
// author names, with filters by time, person, pictures and kind, newest
// first and a page at a time.
//
// Texts of three characters and more go through the trigram full-text index,
// quoted as one phrase so that characters the index's query language gives a
// meaning to (" * - AND OR NEAR ( ) :) are searched as they are. Shorter
// texts (which the trigram index cannot answer) scan the stored texts with
// LIKE, '%', '_' and '\' escaped. Both compare Latin letters without regard
// to case.
#include "store/archive.hpp"
#include "store/search_types.hpp"

namespace tessaly {

// Reads one snapshot of the archive. Throws ArchiveError.
SearchPage search(Archive& archive, const SearchQuery& query);

}  // namespace tessaly
