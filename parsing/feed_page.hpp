// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One feeds response -> records: the payload extraction (feed_payload.hpp)
// followed by the item extraction (feed_items.hpp).
#include "parsing/feed_items.hpp"
#include "parsing/feed_payload.hpp"
