#include "platform/ReadAhead.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lunoq {

bool ReadAhead::Peek(uint64_t offset, void* buffer, size_t count) const {
  if (offset < m_at || offset - m_at > m_length || m_length - (offset - m_at) < count) return false;
  if (count) std::memcpy(buffer, m_window.data() + (offset - m_at), count);
  return true;
}

bool ReadAhead::Read(int fd, uint64_t offset, void* buffer, size_t count) {
  // An empty piece may come without a buffer (an empty list's data()).
  if (count == 0) return true;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t have = 0;
  if (m_length && offset >= m_at && offset - m_at < m_length) {
    have = std::min<size_t>(count, m_length - static_cast<size_t>(offset - m_at));
    std::memcpy(out, m_window.data() + (offset - m_at), have);
    if (have == count) return true;
  }
  if (m_window.size() < kWindowBytes) m_window.resize(kWindowBytes);
  m_length = 0;
  const size_t rest = count - have;
  const iovec parts[2] = {{out + have, rest}, {m_window.data(), m_window.size()}};
  size_t got = 0;
  // One call normally; more only after a partial read, until the request is
  // complete (what came with it behind is kept).
  while (got < rest) {
    iovec left[2];
    int n = 0;
    size_t skip = got;
    for (const iovec& part : parts) {
      if (skip >= part.iov_len) {
        skip -= part.iov_len;
        continue;
      }
      left[n].iov_base = static_cast<uint8_t*>(part.iov_base) + skip;
      left[n].iov_len = part.iov_len - skip;
      skip = 0;
      ++n;
    }
    const ssize_t r = preadv(fd, left, n, static_cast<off_t>(offset + have + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (got < rest) return false;
  m_at = offset + count;
  m_length = got - rest;
  return true;
}

}  // namespace lunoq
