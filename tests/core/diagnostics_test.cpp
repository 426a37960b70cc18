// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service_options.hpp"

namespace tessaly {
namespace {

// Shows where diagnostic lines end up. A ScopedDiagnosticSink takes over for its own scope and
// gives way to the enclosing sink when it is destroyed, so scopes must nest. Service traces follow
// the same route unless their options carry a trace function.
TEST(Diagnostics, ScopedSinksReceiveLinesAndRestoreTheOuterOne) {
  std::vector<std::string> outer, inner;
  {
    ScopedDiagnosticSink outer_sink([&](std::string_view line) { outer.emplace_back(line); });
    diagnostic("first");
    {
      ScopedDiagnosticSink inner_sink([&](std::string_view line) { inner.emplace_back(line); });
      diagnostic("second");
    }
    // The inner scope has ended by now, so this line must reach the outer sink again.
    diagnostic("third");
  }
  EXPECT_EQ(outer, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"second"}));
}

TEST(Diagnostics, ServiceTracesWithoutTheirOwnTargetGoToTheSink) {
  std::vector<std::string> lines;
  ScopedDiagnosticSink sink([&](std::string_view line) { lines.emplace_back(line); });
  print_trace(ServiceOptions{}, "QR", "timed out");
  // With trace set, the line goes to that function and must not show up in the scoped sink as
  // well.
  ServiceOptions own;
  std::vector<std::string> own_lines;
  own.trace = [&](std::string_view line) { own_lines.emplace_back(line); };
  print_trace(own, "QR", "refused");
  EXPECT_EQ(lines, (std::vector<std::string>{"Traceback: QR: timed out"}));
  EXPECT_EQ(own_lines, (std::vector<std::string>{"Traceback: QR: refused"}));
}

}  // namespace
}  // namespace tessaly
