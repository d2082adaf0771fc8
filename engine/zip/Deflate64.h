#pragma once
// A decoder of Deflate64 ("enhanced deflate", zip method 9): deflate with a 64 KiB window, a
// length code 285 that carries 16 extra bits, and distance codes 30 and 31. Written by some
// system tools for large files; zlib does not decode it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace vestrel::zip {

class Deflate64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes one Deflate64 stream. `read` fills a buffer and answers the bytes given (0 at the
// end of the input); `write` takes the decoded bytes in order. Stops after the final block, or
// with Deflate64Error when the data are broken, end early, or decode to more than `limit` bytes.
void InflateDeflate64(const std::function<size_t(uint8_t*, size_t)>& read,
                      const std::function<void(const uint8_t*, size_t)>& write, uint64_t limit);

} // namespace vestrel::zip
