// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Answers of a hostile server, shared by the HTTP client's tests and the
// hostile-service benchmark: a gzip bomb and bodies without end.
#include <cstddef>
#include <string>

#include <httplib.h>
#include <zlib.h>

namespace tessaly::test {

// One gzip stream of `total` zero bytes, compressed piece by piece as the
// client reads it (the client is expected to stop long before the end).
class ZeroBomb {
 public:
  explicit ZeroBomb(std::size_t total);
  ~ZeroBomb();
  ZeroBomb(const ZeroBomb&) = delete;
  ZeroBomb& operator=(const ZeroBomb&) = delete;

  // The next compressed piece; empty at the end.
  std::string next();

 private:
  z_stream z_{};
  std::size_t left_;
  bool finished_ = false;
};

// A gzip body that expands to `total` bytes, sent chunk by chunk.
void serve_gzip_bomb(httplib::Response& res, std::size_t total);

// A body of `size` bytes announced in Content-Length, made as it is read.
void serve_huge(httplib::Response& res, std::size_t size);

}  // namespace tessaly::test
