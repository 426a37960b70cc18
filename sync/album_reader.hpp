// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The albums module's read (album_module.hpp) into the archive's tables.
#include "store/sqlite_db.hpp"
#include "sync/content_module.hpp"

namespace tessaly {

ModuleReport read_albums(sql::Db& db, HarvestMode mode, const ModuleContext& context);

// "已保存 {albums} 本相册、{photos} 张照片和视频的信息".
std::string albums_stored_line(std::size_t albums, std::size_t photos);

}  // namespace tessaly
