// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One read of the 说说 into the archive, page by page (one transaction a
// page, with the list position reached):
//  - first and full: every page to the end of the list;
//  - update: the newest pages until one brings no new post;
//  - resume: the unfinished read goes on from its stored position.
// Each post is completed before its page is stored: the whole text where
// the list cut it, the pictures past nine, and its comments with their
// replies where they are new or their count changed (from the list alone
// when it holds them all). A private post (-4009) is marked and the read
// goes on; throttling that outlasts the pace's ceiling, an expired login or
// cancelling stops it with the pages before kept.
#include "sync/content_module.hpp"

namespace tessaly {

ModuleReport read_posts(Archive& archive, HarvestMode mode, const ModuleContext& context);

}  // namespace tessaly
