// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A throw-away self-signed certificate for a local https server (tests of
// certificate verification, the simulator's --tls mode).
#include <string>

namespace tessaly::sim {

struct PemPair {
  std::string certificate;  // PEM
  std::string private_key;  // PEM
};

// An RSA-2048 certificate for CN=localhost with the subject alternative
// names DNS:localhost and IP:127.0.0.1, valid from one hour ago for 30 days.
PemPair make_self_signed_certificate();

}  // namespace tessaly::sim
