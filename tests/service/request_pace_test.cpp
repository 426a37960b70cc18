// SPDX-License-Identifier: GPL-3.0-or-later
// The modules' request pace: throttling doubles the wait up to its ceiling, a
// passing request brings it back, and a cancelled wait ends at once.
#include "service/request_pace.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

TEST(RequestPace, ThrottlingDoublesUpToTheCeilingAndAPassResets) {
  RequestPace pace(2000ms, 5min);
  EXPECT_EQ(pace.current(), 2000ms);
  std::vector<std::chrono::milliseconds> seen;
  for (int i = 0; i < 10; ++i) {
    pace.throttled();
    seen.push_back(pace.current());
  }
  EXPECT_EQ(seen[0], 4000ms);
  EXPECT_EQ(seen[5], 128000ms);
  EXPECT_EQ(seen[6], 256000ms);
  EXPECT_EQ(seen[7], 5min);
  EXPECT_EQ(seen.back(), 5min);
  EXPECT_TRUE(pace.at_ceiling());
  pace.passed();
  EXPECT_EQ(pace.current(), 2000ms);
  EXPECT_FALSE(pace.at_ceiling());

  RequestPace unpaced(0ms, 8ms);
  unpaced.throttled();
  EXPECT_EQ(unpaced.current(), 1ms);
}

TEST(RequestPace, FirstRequestGoesAtOnceAndCancelEndsTheWait) {
  CancelToken cancel;
  RequestPace pace(10min, 10min);
  EXPECT_TRUE(pace.wait(cancel));  // nothing to wait for yet
  std::thread canceller([&] { cancel.cancel(); });
  EXPECT_FALSE(pace.wait(cancel));  // would wait ten minutes
  canceller.join();
}

}  // namespace
}  // namespace tessaly
