// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The content modules a backup run reads, in order: the activity feed first
// (its outcome is the run's), then every other module. A new module adds one
// line to the table in module_registry.cpp; a test adds one with
// ModuleRegistration, for as long as the registration lives.
#include <functional>
#include <memory>
#include <vector>

#include "sync/content_module.hpp"

namespace tessaly {

using ModuleFactory = std::function<std::unique_ptr<ContentModule>()>;

// A fresh instance of every registered module, in order.
std::vector<std::unique_ptr<ContentModule>> registered_modules();

// Adds a module after the built-in ones until it goes out of scope.
class ModuleRegistration {
 public:
  explicit ModuleRegistration(ModuleFactory factory);
  ~ModuleRegistration();
  ModuleRegistration(const ModuleRegistration&) = delete;
  ModuleRegistration& operator=(const ModuleRegistration&) = delete;

 private:
  int id_;
};

}  // namespace tessaly
