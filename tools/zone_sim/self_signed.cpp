// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/self_signed.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tessaly::sim {

namespace {

// Makes an RSA key and a certificate signed with that same key, and returns both as PEM text
// without touching the disk. The OpenSSL objects sit in unique_ptrs with matching free functions,
// so a throw from check() at any step releases what was made so far. The signature covers the
// other fields, so it has to come after all of them.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("self-signed certificate: ") + what);
}

// The BIO owns the memory that data points to, so the text is copied out while the BIO still
// lives.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

PemPair make_self_signed_certificate() {
  KeyPtr key(EVP_RSA_gen(2048));
  check(key != nullptr, "key generation failed");

  CertPtr cert(X509_new());
  check(cert != nullptr, "out of memory");
  // Versions count from zero: 2 means X.509 v3, which the extensions below need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  check(X509_set_pubkey(cert.get(), key.get()) == 1, "set_pubkey");
  // The name belongs to the certificate and must not be freed here.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                             -1, -1, 0);
  // Issuer equals subject, which is what makes the certificate its own root.
  check(X509_set_issuer_name(cert.get(), name) == 1, "set_issuer_name");

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    // X509_add_ext stores a copy, so ext still frees its own object each round.
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext != nullptr, "extension");
    check(X509_add_ext(cert.get(), ext.get(), -1) == 1, "add_ext");
  }
  // X509_sign returns the signature's length, not 1, on success.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  PemPair pem;
  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(cert_bio.get(), cert.get()) == 1, "write certificate");
  pem.certificate = bio_text(cert_bio.get());
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  check(PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "write key");
  pem.private_key = bio_text(key_bio.get());
  return pem;
}

}  // namespace tessaly::sim
