// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The blogs' requests: a page of the list (get_abs), a blog's own page
// (blog_output_data, which the service refuses without a Referer from the
// space's pages) and a page of its comments (get_comment_list).
#include <string>

#include "service/module_fetch.hpp"

namespace tessaly {

inline constexpr long long kBlogListSize = 50;
inline constexpr long long kBlogCommentSize = 50;

ModuleAnswer fetch_blog_list(ModuleFetcher& fetcher, long long pos);
ModuleAnswer fetch_blog_page(ModuleFetcher& fetcher, const std::string& blog_id);
ModuleAnswer fetch_blog_comments(ModuleFetcher& fetcher, const std::string& blog_id, long long start);

// "{profile_host}/{uin}/blog/{id}": the blog's place in the space.
std::string blog_referer(const ModuleFetcher& fetcher, const std::string& blog_id);

}  // namespace tessaly
