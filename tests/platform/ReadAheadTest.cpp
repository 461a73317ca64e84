// ReadAhead hands out exactly the file's bytes whatever the walk: pieces
// from the window, pieces that straddle its end, pieces larger than it,
// jumps back, and a short read at the end of the file.
#include "platform/ReadAhead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bytes.resize(3 * lunoq::ReadAhead::kWindowBytes + 12345);
    uint32_t x = 7;
    for (auto& b : m_bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    const std::string path = m_dir.Path() + "/file";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, m_bytes.data(), m_bytes.size()), static_cast<ssize_t>(m_bytes.size()));
    m_fd = fd;
  }
  void TearDown() override {
    if (m_fd >= 0) close(m_fd);
  }
  lunoq::test::TempDir m_dir;
  std::vector<uint8_t> m_bytes;
  int m_fd = -1;
};

TEST_F(ReadAheadTest, EveryWalkGivesTheFilesBytes) {
  const size_t w = lunoq::ReadAhead::kWindowBytes;
  struct Piece {
    uint64_t at;
    size_t count;
  };
  // In order: a header, its payload from the window, one across the window's
  // end, one larger than the window, a jump back, an empty piece, the last byte.
  const std::vector<Piece> walk = {{0, 8},    {8, 1000}, {1008, w - 500},        {w + 508, 2 * w + 17},
                                   {100, 64}, {164, 0},  {m_bytes.size() - 1, 1}};
  lunoq::ReadAhead ahead;
  for (const Piece& p : walk) {
    std::vector<uint8_t> got(p.count + 1, 0xEE);
    ASSERT_TRUE(ahead.Read(m_fd, p.at, got.data(), p.count)) << p.at;
    EXPECT_TRUE(
        std::equal(got.begin(), got.begin() + static_cast<long>(p.count), m_bytes.begin() + static_cast<long>(p.at)))
        << p.at;
    EXPECT_EQ(got[p.count], 0xEE) << "wrote past the piece at " << p.at;
  }
}

TEST_F(ReadAheadTest, PeekOnlyAnswersFromTheWindowAndAShortReadFails) {
  lunoq::ReadAhead ahead;
  uint8_t b[16];
  EXPECT_FALSE(ahead.Peek(0, b, sizeof b));  // nothing read yet
  ASSERT_TRUE(ahead.Read(m_fd, 0, b, 8));
  uint8_t peeked[16];
  ASSERT_TRUE(ahead.Peek(8, peeked, sizeof peeked));
  EXPECT_TRUE(std::equal(peeked, peeked + sizeof peeked, m_bytes.begin() + 8));
  EXPECT_FALSE(ahead.Peek(8 + lunoq::ReadAhead::kWindowBytes - 4, peeked, 8));  // past the window
  ahead.Drop();
  EXPECT_FALSE(ahead.Peek(8, peeked, sizeof peeked));
  std::vector<uint8_t> tail(100);
  EXPECT_FALSE(ahead.Read(m_fd, m_bytes.size() - 50, tail.data(), tail.size()));  // the file ends first
}

}  // namespace
