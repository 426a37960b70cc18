// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding items in the archive: a text in the item texts, comment texts and
// author names, with filters by time, person, pictures and kind, newest
// first and a page at a time; and the archive over time (store/timeline.hpp).
//
// A text of several words separated by white space finds the items holding
// every word (anywhere in their texts, in any order). Words of three
// characters and more go through the trigram full-text index,
// quoted as one phrase so that characters the index's query language gives a
// meaning to (" * - AND OR NEAR ( ) :) are searched as they are. Shorter
// words, which the trigram index cannot answer, are found by a scan of the
// stored texts held in memory (store/search_corpus.hpp). Both compare Latin
// letters without regard to case.
#include <memory>

#include "store/archive.hpp"
#include "store/search_types.hpp"

namespace tessaly {

class SearchCorpus;

// Searches one archive, keeping what it read in memory between queries and
// reading it again once the archive has changed. Belongs to the thread
// that uses the Archive. Every call throws ArchiveError.
class ArchiveSearch {
 public:
  explicit ArchiveSearch(Archive& archive);
  ~ArchiveSearch();
  ArchiveSearch(const ArchiveSearch&) = delete;
  ArchiveSearch& operator=(const ArchiveSearch&) = delete;

  SearchPage search(const SearchQuery& query);

  // Every month from the first item's to the last item's, empty months
  // included, oldest first; of one kind only when `kind` is given.
  std::vector<MonthCount> items_per_month(std::optional<ItemKind> kind = std::nullopt);
  // One summary per year with items, newest year first. `people` lists the
  // authors of most items that year (the owner left out), at most
  // `people_per_year`, most first (equal counts: the newest met first).
  std::vector<YearSummary> year_summaries(std::size_t people_per_year = 5);
  // Items posted on the month and day of `today` in earlier years, newest
  // first, at most `limit`. On 28 February of a year without 29 February the
  // items of 29 February are shown too, so that they come up every year.
  std::vector<SearchHit> on_this_day(DateTime today, std::size_t limit = 100);
  // Everyone who wrote an item, most items first: the person filter's choices.
  std::vector<PersonCount> people();

 private:
  // The items as read at the archive's current state; with their texts when
  // `texts` (a corpus read without them is read again then).
  const SearchCorpus& corpus(bool texts = false);

  Archive& archive_;
  std::unique_ptr<SearchCorpus> corpus_;
};

// One query on its own (reads the archive's texts for it).
SearchPage search(Archive& archive, const SearchQuery& query);

}  // namespace tessaly
