// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Header-only helpers for tests that link the simulator (tessaly_sim).
#include "service/login_session.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace tessaly::test {

// Stores the cookies the simulator's signature check would hand out, so a
// harvest can run without a QR login first; the simulator counts it as a login.
inline void log_in(LoginSession& session, sim::ZoneSimulator& simulator) {
  simulator.start_session();
  session.set_user_cookies({{"p_skey", simulator.p_skey()},
                            {"uin", simulator.uin_cookie()},
                            {"skey", "@unused"},
                            {"p_uin", simulator.uin_cookie()}});
}

}  // namespace tessaly::test
