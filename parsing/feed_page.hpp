// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One feeds response -> records: the payload extraction (feed_payload.hpp)
// followed by the item extraction (feed_items.hpp); read_page_items
// (page_items.hpp) does both entry by entry and counts what it read.
#include "parsing/feed_items.hpp"
#include "parsing/feed_payload.hpp"
#include "parsing/page_items.hpp"
#include "parsing/payload_entries.hpp"
