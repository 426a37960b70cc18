// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `tessaly --demo`: the service simulator runs in-process on 127.0.0.1 with a
// pleasant demo feed (a few hundred items in Chinese with pictures, comments
// and several friends), and the endpoint table points at it. The simulated
// phone confirms the scan after a few polls, so the whole road from the QR
// code to the dashboard can be walked without a QQ account.
#include <memory>

#include "core/settings.hpp"

namespace tessaly {

class DemoService {
 public:
  virtual ~DemoService() = default;
  virtual Endpoints endpoints() const = 0;
};

// Starts the simulator; throws std::runtime_error when it cannot (or when the
// program was built without it).
std::unique_ptr<DemoService> start_demo_service(const Endpoints& defaults);

}  // namespace tessaly
