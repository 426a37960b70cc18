// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the process's own streams are terminals (portable).

namespace tessaly::archive {

bool stderr_is_terminal();
bool stdout_is_terminal();

}  // namespace tessaly::archive
