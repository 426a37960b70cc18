// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A content module run against the simulator with an archive of its own in
// a temporary directory, as the backup run would call it.
#include <filesystem>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "store/archive.hpp"
#include "sync/content_module.hpp"
#include "support/service_fixtures.hpp"
#include "support/sim_session.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace tessaly::test {

class ModuleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("tessaly-module-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (simulator_) simulator_->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void start(sim::SimulatorOptions options = {}) {
    simulator_ = std::make_unique<sim::ZoneSimulator>(std::move(options));
    simulator_->start();
    log_in(session_, *simulator_);
    service_ = quick_options(simulator_->endpoints());
    service_.timeouts.module_pace_max = std::chrono::milliseconds(8);
  }

  // One read in the mode the module's state calls for.
  ModuleReport read(ContentModule& module, bool full = false) {
    Archive archive(Archive::file_in(dir_), ArchiveAccess::write);
    module.prepare(archive);
    const HarvestMode mode = module.mode(archive, full);
    last_mode_ = mode;
    return module.read(archive, mode,
                       ModuleContext{service_, session_, log_.log(), observer_, cancel_, full});
  }

  std::filesystem::path dir_;
  std::unique_ptr<sim::ZoneSimulator> simulator_;
  LoginSession session_;
  ServiceOptions service_;
  LogCapture log_;
  RecordingObserver observer_;
  CancelToken cancel_;
  HarvestMode last_mode_ = HarvestMode::first;
};

}  // namespace tessaly::test
