// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator's HTTP server: plain, or https with a fresh self-signed
// certificate whose PEM is written to a temporary file for the client to
// trust explicitly.
#include <memory>
#include <string>

#include <httplib.h>

namespace tessaly::sim {

struct ServerSetUp {
  std::unique_ptr<httplib::Server> server;
  std::string ca_file;  // with tls: the certificate's PEM file; empty otherwise
};

// Throws std::runtime_error when the certificate cannot be made or written.
ServerSetUp make_server(bool tls);

}  // namespace tessaly::sim
