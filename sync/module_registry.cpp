// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/module_registry.hpp"

#include <mutex>
#include <utility>

#include "sync/album_module.hpp"
#include "sync/blogs_module.hpp"
#include "sync/board_module.hpp"
#include "sync/feed_module.hpp"
#include "sync/posts_module.hpp"

namespace tessaly {

namespace {

// The built-in modules, one line each, in the order they are read.
const ModuleFactory kBuiltIn[] = {
    [] { return std::make_unique<FeedModule>(); },  [] { return std::make_unique<PostsModule>(); },
    [] { return std::make_unique<AlbumModule>(); }, [] { return std::make_unique<BoardModule>(); },
    [] { return std::make_unique<BlogsModule>(); },
};

struct Added {
  int id;
  ModuleFactory factory;
};

// Guards both the list and next_id.
std::mutex added_mutex;
// Built on first use, so a registration made during static initialisation finds it ready. It is
// complete before that registration's constructor ends, and so is destroyed after it.
std::vector<Added>& added() {
  static std::vector<Added> list;
  return list;
}
int next_id = 0;

}  // namespace

// Factories of added modules run while the lock is held. They must not create or destroy a
// ModuleRegistration, since the mutex is not recursive.
std::vector<std::unique_ptr<ContentModule>> registered_modules() {
  std::vector<std::unique_ptr<ContentModule>> modules;
  for (const ModuleFactory& make : kBuiltIn) modules.push_back(make());
  const std::lock_guard lock(added_mutex);
  for (const Added& module : added()) modules.push_back(module.factory());
  return modules;
}

// The id, counted from 1, identifies the entry for removal, because std::function objects cannot
// be compared with each other.
ModuleRegistration::ModuleRegistration(ModuleFactory factory) {
  const std::lock_guard lock(added_mutex);
  id_ = ++next_id;
  added().push_back({id_, std::move(factory)});
}

ModuleRegistration::~ModuleRegistration() {
  const std::lock_guard lock(added_mutex);
  std::erase_if(added(), [this](const Added& module) { return module.id == id_; });
}

}  // namespace tessaly
