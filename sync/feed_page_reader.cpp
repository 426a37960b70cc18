// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/feed_page_reader.hpp"

#include "parsing/feed_page.hpp"

namespace tessaly {

namespace {

void parse_into(const std::string& text, const ServiceOptions& options, HarvestBatch& batch) {
  const std::string html = process_old_html(text);
  if (html.find("li") == std::string::npos) return;  // an empty page
  ItemSink sink;
  sink.on_friend = [&batch](UserPtr user) { batch.friends.push_back(std::move(user)); };
  sink.on_item = [&batch](FeedItem item) {
    batch.messages.push_back(item.message);
    batch.items.push_back(std::move(item));
  };
  extract_items(html, options.endpoints, sink);
}

}  // namespace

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
    parse_into(*fetched.text, options, read.batch);
  } catch (const std::exception& e) {
    read.error = feed_fetch::target_name(target) + "：" + e.what();
    return read;
  }
  read.ok = true;
  read.reaches_end = static_cast<long long>(read.batch.messages.size()) < feed_page_size;
  return read;
}

}  // namespace tessaly
