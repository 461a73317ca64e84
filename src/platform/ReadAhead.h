// ReadAhead: positioned reads of a file that read ahead in the same call.
// A reader that walks a file chunk by chunk (a small header, then its
// payload, then the next header) asks for each piece at its offset; the
// pieces already read ahead are copied from the window, the rest of a
// request goes straight into the caller's buffer with the next kWindowBytes
// read behind it in one preadv. Walking adjacent chunks then costs about one
// read per window instead of one or more per chunk.
//
// The window holds what the file held when it was read; a caller that reads
// a file others may rewrite in place calls Drop when it repositions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lunoq {

class ReadAhead {
 public:
  static constexpr size_t kWindowBytes = 128 * 1024;

  // Reads count bytes at offset into buffer: true when all of them were read.
  bool Read(int fd, uint64_t offset, void* buffer, size_t count);
  // Copies count bytes at offset from the window without reading the file:
  // true when the window held all of them.
  bool Peek(uint64_t offset, void* buffer, size_t count) const;
  // Forgets what was read ahead.
  void Drop() { m_length = 0; }

 private:
  std::vector<uint8_t> m_window;
  uint64_t m_at = 0;
  size_t m_length = 0;
};

}  // namespace lunoq
