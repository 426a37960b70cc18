// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/search.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "core/utf8.hpp"
#include "store/match_ranges.hpp"
#include "store/module_search.hpp"
#include "store/search_corpus.hpp"
#include "store/search_internal.hpp"

namespace tessaly {

using namespace search_detail;

namespace {

// The text as one FTS5 phrase: quoted, its quotes doubled.
std::string fts_phrase(const std::string& text) {
  std::string phrase = "\"";
  for (const char c : text) {
    phrase += c;
    if (c == '"') phrase += '"';
  }
  return phrase + "\"";
}

// The entries holding the text, in entry order (newest first). Items a
// harvest stored but has not indexed yet wait in search_queue; they are
// looked at in memory, as are the content modules' texts.
std::vector<std::size_t> candidates(sql::Db& db, const SearchCorpus& corpus, const std::string& text) {
  const std::string folded = fold_case(text);
  if (utf8::length(text) < 3) return corpus.containing(folded);
  std::vector<std::size_t> found;
  sql::Statement matches(db, "SELECT rowid FROM item_search WHERE item_search MATCH ?");
  matches.bind(1, fts_phrase(text));
  while (matches.step()) {
    if (const auto entry = corpus.entry_of(matches.integer(0))) found.push_back(*entry);
  }
  sql::Statement pending(db, "SELECT item_id FROM search_queue");
  while (pending.step()) {
    const auto entry = corpus.entry_of(pending.integer(0));
    if (entry && corpus.holds(*entry, folded)) found.push_back(*entry);
  }
  // The modules' texts are not in the index.
  const std::vector<std::size_t> modules = corpus.containing_extra(folded);
  found.insert(found.end(), modules.begin(), modules.end());
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// Whether an entry passes every filter given.
class FilterTest {
 public:
  FilterTest(const SearchCorpus& corpus, const SearchFilter& filter) : filter_(filter) {
    if (filter.year) span_ = time_span(*filter.year, filter.month);
    if (filter.person_uin)
      person_ = corpus.person_of(*filter.person_uin).value_or(SearchCorpus::no_person - 1);
  }

  bool passes(const CorpusEntry& entry) const {
    if (span_ && (entry.sort_time < span_->first || entry.sort_time >= span_->second)) return false;
    if (person_ && (entry.person != *person_)) return false;
    if (filter_.pictures_only && entry.pictures == 0) return false;
    if (filter_.item_id && entry.id != *filter_.item_id) return false;
    return !filter_.kind || entry.kind == *filter_.kind;
  }

 private:
  const SearchFilter& filter_;
  std::optional<std::pair<std::int64_t, std::int64_t>> span_;
  std::optional<std::uint32_t> person_;
};

// The words of a search text, split at white space: an item matches when
// it holds every one of them (anywhere in its texts).
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// The entries holding every word, in entry order.
std::vector<std::size_t> all_of(sql::Db& db, const SearchCorpus& corpus,
                                const std::vector<std::string>& words) {
  std::vector<std::size_t> found = candidates(db, corpus, words.front());
  for (std::size_t i = 1; i < words.size() && !found.empty(); ++i) {
    const std::vector<std::size_t> more = candidates(db, corpus, words[i]);
    std::vector<std::size_t> both;
    std::set_intersection(found.begin(), found.end(), more.begin(), more.end(), std::back_inserter(both));
    found = std::move(both);
  }
  return found;
}

// Every word's occurrences in `text`, left to right, overlaps left out.
std::vector<MatchRange> word_matches(std::string_view text, const std::vector<std::string>& words) {
  std::vector<MatchRange> all;
  for (const std::string& word : words) {
    const std::vector<MatchRange> some = find_matches(text, word);
    all.insert(all.end(), some.begin(), some.end());
  }
  std::sort(all.begin(), all.end(),
            [](const MatchRange& a, const MatchRange& b) { return a.start < b.start; });
  std::vector<MatchRange> kept;
  for (const MatchRange& range : all) {
    if (kept.empty() || range.start >= kept.back().start + kept.back().length) kept.push_back(range);
  }
  return kept;
}

void mark_matches(SearchHit& hit, const std::vector<std::string>& words) {
  hit.text_matches = word_matches(hit.text, words);
  if (hit.comment) hit.comment_matches = word_matches(*hit.comment, words);
  hit.author_matches = word_matches(hit.author_name, words);
}

// The items of exactly one text, newest first, straight from the archive.
SearchPage same_text_page(sql::Db& db, const std::string& text, const SearchQuery& query) {
  SearchPage page;
  sql::Statement count(db, "SELECT count(*) FROM item WHERE text = ?");
  count.bind(1, text);
  page.total = count.step() ? count.integer(0) : 0;
  sql::Statement rows(db, "SELECT id FROM item WHERE text = ? ORDER BY sort_time DESC, id LIMIT ? OFFSET ?");
  rows.bind(1, text).bind(2, query.limit).bind(3, query.offset);
  std::vector<std::int64_t> shown;
  while (rows.step()) shown.push_back(rows.integer(0));
  page.hits = load_hits(db, shown, owner_name(db));
  return page;
}

}  // namespace

ArchiveSearch::ArchiveSearch(Archive& archive) : archive_(archive) {}

ArchiveSearch::~ArchiveSearch() = default;

const SearchCorpus& ArchiveSearch::corpus(bool texts) {
  sql::Db& db = archive_.database();
  if (!corpus_ || corpus_->stamp() != SearchCorpus::change_stamp(db) || (texts && !corpus_->has_texts())) {
    corpus_.reset();
    corpus_ = std::make_unique<SearchCorpus>(db, texts);
  }
  return *corpus_;
}

SearchPage ArchiveSearch::search(const SearchQuery& query) {
  sql::Db& db = archive_.database();
  ReadSnapshot snapshot(db);
  const std::vector<std::string> words = words_of(query.text);
  // Everything, unfiltered (the window's 全部动态): a page straight from the
  // time index, without reading every item into memory first.
  const SearchFilter& f = query.filter;
  if (f.same_text) return same_text_page(db, *f.same_text, query);
  if (words.empty() && !f.year && !f.person_uin && !f.pictures_only && !f.kind && !f.item_id &&
      !module_search::has_entries(db)) {
    SearchPage page;
    page.total = db.scalar("SELECT count(*) FROM item");
    sql::Statement rows(db, "SELECT id FROM item ORDER BY sort_time DESC, id LIMIT ? OFFSET ?");
    rows.bind(1, query.limit).bind(2, query.offset);
    std::vector<std::int64_t> shown;
    while (rows.step()) shown.push_back(rows.integer(0));
    page.hits = load_hits(db, shown, owner_name(db));
    return page;
  }
  // The texts in memory answer what the trigram index cannot: words under
  // three characters, and items not indexed yet.
  const bool short_word =
      std::any_of(words.begin(), words.end(), [](const std::string& word) { return utf8::length(word) < 3; });
  const bool needs_texts =
      !words.empty() && (short_word || db.scalar("SELECT EXISTS (SELECT 1 FROM search_queue)"));
  const SearchCorpus& all = corpus(needs_texts);
  const FilterTest filter(all, query.filter);
  std::vector<std::int64_t> shown;
  SearchPage page;
  const auto take = [&](std::size_t entry) {
    if (!filter.passes(all.entries()[entry])) return;
    if (page.total >= query.offset && page.total - query.offset < query.limit) {
      shown.push_back(all.entries()[entry].id);
    }
    ++page.total;
  };
  if (words.empty()) {
    for (std::size_t entry = 0; entry < all.entries().size(); ++entry) take(entry);
  } else {
    for (const std::size_t entry : all_of(db, all, words)) take(entry);
  }
  page.hits = load_hits(db, shown, all.owner_name());
  for (SearchHit& hit : page.hits) mark_matches(hit, words);
  return page;
}

std::vector<PersonCount> ArchiveSearch::people() {
  ReadSnapshot snapshot(archive_.database());
  const SearchCorpus& all = corpus();
  std::vector<PersonCount> people;
  for (const CorpusPerson& person : all.people()) people.push_back({person.uin, person.name, 0});
  for (const CorpusEntry& entry : all.entries()) {
    if (entry.person != SearchCorpus::no_person) ++people[entry.person].items;
  }
  std::stable_sort(people.begin(), people.end(),
                   [](const PersonCount& a, const PersonCount& b) { return a.items > b.items; });
  return people;
}

SearchPage search(Archive& archive, const SearchQuery& query) {
  return ArchiveSearch(archive).search(query);
}

}  // namespace tessaly
