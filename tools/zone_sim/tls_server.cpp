// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/tls_server.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <openssl/pem.h>

#include "tools/zone_sim/random.hpp"
#include "tools/zone_sim/request_text.hpp"
#include "tools/zone_sim/self_signed.hpp"

namespace tessaly::sim {

namespace {

// Sets up the server object that the simulator listens with. With tls, a new key and certificate
// go from PEM text in memory into an SSLServer, and the certificate alone is also written to a
// temporary file; the key never goes to disk here. The caller owns the server and has to remove
// the file.
std::unique_ptr<httplib::Server> tls_server(const PemPair& pem) {
  BIO* cert_bio = BIO_new_mem_buf(pem.certificate.data(), static_cast<int>(pem.certificate.size()));
  BIO* key_bio = BIO_new_mem_buf(pem.private_key.data(), static_cast<int>(pem.private_key.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  // Either pointer may be null here; OpenSSL's free functions accept that.
  if (!cert || !key) {
    X509_free(cert);
    EVP_PKEY_free(key);
    throw std::runtime_error("cannot load the generated certificate");
  }
  auto server = std::make_unique<httplib::SSLServer>(cert, key);
  // The server's TLS context holds its own references, so these are given up.
  X509_free(cert);
  EVP_PKEY_free(key);
  return server;
}

std::string write_ca_file(const std::string& certificate) {
  // Seeded from the clock, unlike the simulator's repeatable data, so that runs get different file
  // names.
  Random random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string path =
      (std::filesystem::temp_directory_path() / ("tessaly-sim-ca-" + hex_token(random, 12) + ".pem"))
          .string();
  std::ofstream out(path, std::ios::binary);
  out << certificate;
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace

ServerSetUp make_server(bool tls) {
  ServerSetUp set_up;
  if (tls) {
    const PemPair pem = make_self_signed_certificate();
    set_up.server = tls_server(pem);
    set_up.ca_file = write_ca_file(pem.certificate);
  } else {
    set_up.server = std::make_unique<httplib::Server>();
  }
  if (!set_up.server->is_valid()) throw std::runtime_error("the simulator's server could not be set up");
  return set_up;
}

}  // namespace tessaly::sim
