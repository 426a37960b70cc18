// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/hostile_routes.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace tessaly::test {

// Makes oversized response bodies piece by piece while they are sent, so that none is held in
// memory whole. A ZeroBomb keeps one deflate stream open across calls of next() and counts down
// left_; serve_gzip_bomb() sends its pieces until an empty one marks the end.
ZeroBomb::ZeroBomb(std::size_t total) : left_(total) {
  // Adding 16 to the window bits of 15 makes zlib write a gzip wrapper, as the Content-Encoding
  // header promises.
  deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
}

ZeroBomb::~ZeroBomb() {
  deflateEnd(&z_);
}

std::string ZeroBomb::next() {
  static const std::vector<unsigned char> zeros(1 << 20, 0);
  std::string out;
  std::vector<unsigned char> buffer(1 << 16);
  // Deflate can swallow a whole block of zeros without output, and an empty result would end the
  // body early.
  while (out.empty() && !finished_) {
    const std::size_t take = std::min(left_, zeros.size());
    left_ -= take;
    z_.next_in = const_cast<unsigned char*>(zeros.data());
    z_.avail_in = static_cast<uInt>(take);
    const int flush = left_ == 0 ? Z_FINISH : Z_NO_FLUSH;
    // A full buffer may mean that more output is pending, so deflate runs again until room is
    // left.
    do {
      z_.next_out = buffer.data();
      z_.avail_out = static_cast<uInt>(buffer.size());
      const int rc = deflate(&z_, flush);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z_.avail_out);
      if (rc == Z_STREAM_END) finished_ = true;
    } while (z_.avail_out == 0);
  }
  return out;
}

void serve_gzip_bomb(httplib::Response& res, std::size_t total) {
  // Shared ownership keeps the stream alive after this function returns, for as long as the
  // provider exists.
  auto bomb = std::make_shared<ZeroBomb>(total);
  res.set_header("Content-Encoding", "gzip");
  // Not a text type, or the server library would compress it once more.
  res.set_chunked_content_provider("application/octet-stream", [bomb](std::size_t, httplib::DataSink& sink) {
    const std::string piece = bomb->next();
    if (piece.empty()) {
      sink.done();
      return true;
    }
    return sink.write(piece.data(), piece.size());
  });
}

void serve_huge(httplib::Response& res, std::size_t size) {
  res.set_content_provider(size, "text/plain", [](std::size_t, std::size_t length, httplib::DataSink& sink) {
    static const std::string block(1 << 16, 'x');
    return sink.write(block.data(), std::min(length, block.size()));
  });
}

}  // namespace tessaly::test
