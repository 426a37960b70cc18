// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A blog's body as the window draws it (a Text in RichText format, which
// would fetch any address an <img> names): the body passes the allow-list
// (parsing/blog_html.hpp), then every picture left is rebuilt to name only
// its saved file, no wider than `max_width`; a picture without a file
// becomes a grey "[图片]". Reads the pictures' sizes from disk: call it off
// the GUI thread.
#include <QString>
#include <filesystem>
#include <map>
#include <string>

namespace tessaly {

QString window_blog_html(const std::string& body,
                         const std::map<std::string, std::filesystem::path>& pictures, int max_width);

}  // namespace tessaly
