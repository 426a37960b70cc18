// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/content_state.hpp"

namespace tessaly {

// Gives each collection a fresh empty value; a record lives on while another owner still holds its
// shared pointer.
void ContentState::reset_save_content() {
  all_messages = {};
  user_says = {};
  forward = {};
  leaves = {};
  other = {};
  friends = {};
  most_interactive_user = {};
  local_pictures = {};
}

}  // namespace tessaly
