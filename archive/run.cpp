#include "archive/run.hpp"

namespace tessaly::archive {

ExitCode run_archive(const RunOptions& /*options*/, Console& console, std::ostream& /*out*/,
                     const CancelToken& /*cancel*/) {
  console.line("tessaly-archive: not wired yet");
  return ExitCode::login_failed;
}

}  // namespace tessaly::archive
