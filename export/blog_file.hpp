// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A blog as a page of its own that opens without a network: the body made
// safe by the allow-list (parsing/blog_html.hpp) with its pictures from the
// blog's folder, the comments as text, the style inline, and a content
// security policy that lets nothing but local pictures load.
#include <filesystem>
#include <map>
#include <string>

#include "store/blog_state.hpp"

namespace tessaly {

// "20120501_我的标题.html": the day of the blog and its title made safe
// as a file name on every system (no separator, reserved character,
// control, trailing dot or reserved device name; 60 characters at most;
// "无标题" when nothing is left).
std::string blog_file_name(const blog_state::Blog& blog);

// The page. `pictures` maps a remote picture address to its path relative
// to the page; a picture not in it is left out.
std::string blog_page_html(const blog_state::Blog& blog, const std::map<std::string, std::string>& pictures);

}  // namespace tessaly
