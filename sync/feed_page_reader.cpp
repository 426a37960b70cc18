// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/feed_page_reader.hpp"

#include <algorithm>

#include "parsing/feed_page.hpp"

namespace tessaly {

namespace {

// Fills `batch` while the parser runs, so a parse that throws midway can leave some records in it.
PageReading parse_into(const std::string& text, const ServiceOptions& options, HarvestBatch& batch) {
  ItemSink sink;
  sink.on_friend = [&batch](UserPtr user) { batch.friends.push_back(std::move(user)); };
  sink.on_item = [&batch](FeedItem item) {
    // The message must be copied before the item is moved from. Both vectors grow together, so
    // messages[i] belongs to items[i].
    batch.messages.push_back(item.message);
    batch.items.push_back(std::move(item));
  };
  return read_page_items(text, options.endpoints, sink);
}

}  // namespace

// A failed fetch or parse comes back as ok == false with the error set. Cancelled and LoginExpired
// leave as exceptions, because the fetch stands outside the try block.
FeedPageRead read_feed_page(const ServiceOptions& options, const LoginSession& session, long long offset,
                            const CancelToken& cancel, const feed_fetch::RetryReporter& report) {
  FeedPageRead read;
  read.batch.offset = offset;
  read.batch.page = offset / feed_page_size;
  feed_fetch::FetchTarget target;
  target.offset = offset;
  target.count = feed_page_size;
  target.page = read.batch.page;
  const feed_fetch::Fetched fetched =
      feed_fetch::fetch_feeds(options, session, target, cancel, read.requests, report);
  if (!fetched.text) {
    read.throttled = fetched.throttled;
    read.error = feed_fetch::target_name(target) + "：" + fetched.error;
    return read;
  }
  try {
    const PageReading reading = parse_into(*fetched.text, options, read.batch);
    read.records = static_cast<long long>(reading.records);
    read.items_lost = static_cast<long long>(reading.lost());
    // Lost records do not fail the page: ok still becomes true and lost_line carries the warning.
    if (read.items_lost > 0) {
      read.lost_line = feed_fetch::target_name(target) + "：" + std::to_string(read.items_lost) +
                       " 条内容未能读取（共 " + std::to_string(reading.records) + " 条，读出 " +
                       std::to_string(reading.extracted) + " 条）";
      if (!reading.first_error.empty()) read.lost_line += "：" + reading.first_error;
    }
  } catch (const std::exception& e) {
    read.error = feed_fetch::target_name(target) + "：" + e.what();
    return read;
  }
  read.ok = true;
  // Takes the larger count so that unreadable records still count towards a full page. If a page
  // held 10 and 3 of 10 records were lost, the 7 messages alone would look like the end, but the
  // 10 records do not.
  read.reaches_end =
      std::max(read.records, static_cast<long long>(read.batch.messages.size())) < feed_page_size;
  return read;
}

}  // namespace tessaly
