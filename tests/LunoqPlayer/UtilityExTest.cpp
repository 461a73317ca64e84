/*
 * Checks the player's small helpers: checksum, digest, elapsed ticks, command-line index and
 * narrow text files. The checksum is compared with a slow bit-by-bit calculation written here, the
 * digest with published values and with itself when the same input arrives in one piece, in bytes
 * or from a stream. The other helpers run through tables of input and expected result, and the
 * file helpers work inside a temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ServicesTestSupport.h"
#include "LunoqPlayer/services/UtilityEx.h"
#include "utility/StringUtil.h"

namespace {

TEST(Crc32Msb, KnownValues) {
  EXPECT_EQ(CalcCrc32Msb("", 0), 0u);
  EXPECT_EQ(CalcCrc32Msb("abc", 3), 0x3A06543Eu);
  // The polynomial is 0x04C10DB7, not the common 0x04C11DB7: a single 0x01
  // byte gives the polynomial itself.
  const uint8_t one = 1;
  // The byte enters at the top as 0x01000000. Seven shifts bring its bit to 0x80000000, and the
  // eighth shifts it out and leaves just the polynomial.
  EXPECT_EQ(CalcCrc32Msb(&one, 1), 0x04C10DB7u);
}

// Long buffers, taken several bytes at a time and with their runs of zero
// bytes skipped, give the value of the definition bit by bit, at every
// length and start.
TEST(Crc32Msb, LongBuffersMatchTheBitwiseDefinition) {
  // The reference starts from 0, takes the highest bit first and applies no final inversion. Each
  // byte is folded into the top 8 bits, then the register is shifted eight times.
  auto bitwise = [](const uint8_t* data, size_t length) {
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
      crc ^= static_cast<uint32_t>(data[i]) << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C10DB7u : crc << 1;
    }
    return crc;
  };
  std::vector<uint8_t> data(9200);
  uint32_t x = 12345;
  // A fixed generator with wrapping 32-bit arithmetic gives the same bytes on each run, so a
  // failure can be repeated.
  for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  // The same bytes with zero runs, short and long, as in a group record's
  // empty path slots, ending at the buffer's end too.
  std::vector<uint8_t> sparse = data;
  // The runs don't overlap. They go from 3 bytes to 4160, some whole multiples of 8 and some not,
  // and the last one, 7300 plus 1900, ends at byte 9200.
  for (auto [from, count] : {std::pair<size_t, size_t>{5, 3}, {20, 16}, {50, 8 * 63 + 5}, {700, 8 * 64},
                             {1300, 4160}, {5600, 8 * 200 + 1}, {7300, 9200 - 7300}})
    std::fill_n(sparse.begin() + static_cast<std::ptrdiff_t>(from), count, uint8_t{0});
  // Start 7 with length 9193 ends exactly at byte 9200, so the longest read stays inside the
  // buffer. The short lengths lie around 8, 16 and 64, where a calculation in larger steps has to
  // hand over to single bytes.
  for (const std::vector<uint8_t>* buffer : {&data, &sparse})
    for (size_t start : {0, 1, 3, 7})
      for (size_t length : {1, 7, 8, 9, 15, 16, 17, 63, 64, 1000, 5000, 9096, 9193}) {
        SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length) + (buffer == &sparse ? " sparse" : ""));
        EXPECT_EQ(CalcCrc32Msb(buffer->data() + start, length), bitwise(buffer->data() + start, length));
      }
  // Starting from 0, zero bytes never set a bit, so the value stays 0 at any length.
  const std::vector<uint8_t> zeros(4096);
  EXPECT_EQ(CalcCrc32Msb(zeros.data(), zeros.size()), 0u);
  // A zero run longer than 8 KiB between two bytes.
  std::vector<uint8_t> apart(20000);
  apart[3] = 1;
  apart[19990] = 7;
  // Start 0 has three zeros before the first set byte, start 3 begins on it. Both then cross 19986
  // zeros and end with 9 more.
  for (size_t start : {0, 3})
    EXPECT_EQ(CalcCrc32Msb(apart.data() + start, apart.size() - start),
              bitwise(apart.data() + start, apart.size() - start));
}

struct Md5Case {
  const char* input;
  const char* digest;
};

// RFC 1321, appendix A.5.
const Md5Case kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteInOneUpdateAndByteByByte) {
  for (const Md5Case& c : kRfc1321Suite) {
    std::string input = c.input;
    CMD5 whole(input.data(), input.size());
    EXPECT_EQ(whole.ToString(), c.digest) << '"' << input << '"';
    CMD5 pieces;
    // The last suite entry has 80 characters, so this path also crosses the 64-byte block boundary
    // in single steps.
    for (char ch : input) pieces.Update(&ch, 1);
    EXPECT_EQ(pieces.ToString(), c.digest) << '"' << input << '"';
  }
}

TEST(Md5, DigestIsStableAndResetStartsAnother) {
  CMD5 md5("abc", 3);
  // Asking for the text finishes the digest. The calls that follow show that this happens once and
  // that only Reset opens it again.
  std::string first = md5.ToString();
  EXPECT_EQ(md5.ToString(), first);
  md5.Update("more", 4);  // after the digest is finished: ignored
  EXPECT_EQ(md5.ToString(), first);
  md5.Reset();
  EXPECT_EQ(md5.ToString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, StreamOfManyBlocksAndFailedStream) {
  std::string big(5000, 'x');
  // The alphabet repeats every 26 bytes and a block has 64, so neighbouring blocks differ and a
  // swapped or repeated block would change the digest.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::istringstream in(big);
  CMD5 fromStream(in);
  CMD5 fromBytes(big.data(), big.size());
  EXPECT_EQ(fromStream.ToString(), fromBytes.ToString());

  std::ifstream missing("/nonexistent/file");
  // A stream that could not be opened gives no bytes and no error here: the digest is that of
  // empty input, so a caller has to check the stream itself.
  CMD5 none(missing);
  EXPECT_EQ(none.ToString(), "d41d8cd98f00b204e9800998ecf8427e");
}

// The limit is inclusive: 1100 - 1000 = 100 counts as elapsed for 100 ms. The last row needs the
// full 64 bits, since 0x100000000 cut to 32 bits would be 0 and less than 5.
TEST(TickElapsed64, Table) {
  struct Case {
    uint32_t ms;
    uint64_t start, now;
    bool elapsed;
  } cases[] = {
      {100, 1000, 1100, true},
      {100, 1000, 1099, false},
      {0, 1000, 1000, true},
      {100, 2000, 1000, false},  // a start later than now
      {5, 0, UINT64_C(0x100000000), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTickElapsed64At(c.ms, c.start, c.now), c.elapsed) << c.start << " " << c.now;
  }
  // A start beyond the present tick count has not elapsed, even with an interval of 0.
  EXPECT_FALSE(IsTickElapsed64(0, UINT64_MAX));
}

// A missing, negative or non-numeric index falls back to 0, and digits are read up to the next
// blank.
TEST(InstanceIndex, Table) {
  struct Case {
    const char* args;
    int index;
  } cases[] = {
      {"player", 0},
      {"player /instanceindex=3", 3},
      {"player /instanceindex=0", 0},
      {"player /instanceindex=-2", 0},
      {"player /instanceindex=x", 0},
      {"player /instanceindex=12 other", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInstanceIndex(c.args), c.index) << c.args;
}

// Inserted text is not searched again, otherwise replacing x by xx would not end. An empty search
// text leaves the input as it is.
TEST(NarrowFileHelpers, ReplaceAllTerminatesAndReplacesOnce) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* result;
  } cases[] = {
      {"a-b-c", "-", "--", "a--b--c"},  // the replacement holds the search text
      {"xxx", "x", "xx", "xxxxxx"},
      {"abc", "", "z", "abc"},
      {"{lat},{lat}", "{lat}", "22.3", "22.3,22.3"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ReplaceAllA(text, c.search, c.replacement), c.result) << c.text;
  }
}

TEST(NarrowFileHelpers, ByteOrderMarkOnlyWithBothFlags) {
  lunoq::test::TempDir dir;
  struct Case {
    bool bom, utf8;
    const char* bytes;
  } cases[] = {{true, true, "\xEF\xBB\xBFtext"}, {true, false, "text"}, {false, true, "text"}, {false, false, "text"}};
  // The cases write to the same path. The first leaves 7 bytes and the next only 4, so a write has
  // to replace the old content entirely.
  for (const Case& c : cases) {
    std::string path = dir / "out.txt";
    ASSERT_TRUE(WriteTextFileA(path, "text", c.bom, c.utf8));
    EXPECT_EQ(lunoq::test::ReadFileBytes(path), c.bytes);
  }
  EXPECT_FALSE(WriteTextFileA(dir / "missing/out.txt", "text", false, false));
}

TEST(NarrowFileHelpers, ReadStopsAtFirstZeroAndMissingIsEmpty) {
  lunoq::test::TempDir dir;
  // The length is given explicitly because a plain literal would end at the embedded zero: 4 + 1 +
  // 4 = 9 bytes.
  std::string path = dir.Write("page.html", std::string("head\0tail", 9));
  EXPECT_EQ(ReadTextFileA(path), "head");
  EXPECT_EQ(ReadTextFileA(dir / "missing.html"), "");
  EXPECT_EQ(ReadTextFileA(dir.Write("empty.html", "")), "");
}

}  // namespace
