// The password-index mode: "PwdIdx.dat" lines, where the file is read from,
// the binding of recverify.so by absolute path, its frame test, and the
// order in which the index password and the candidates are tried.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "recplug_common/PasswordBlock.h"
#include "platform/ProgramDir.h"
#include "recplug_common/PasswordIndex.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace lunoq::test;

namespace {

std::string Found(std::string_view text, int64_t index) {
  AVFILEPassword_S out;
  // The fill byte is the letter Z, so a password written without its terminator would show up with
  // a tail of Z characters.
  std::memset(&out, 0x5A, sizeof out);
  if (!FindPwdIdxPassword(text, index, &out)) return "<none>";
  // The length is bounded by the field, so a password that fills it without a terminating zero
  // does not lead to a read past its end.
  return std::string(out.szPassword, strnlen(out.szPassword, sizeof out.szPassword));
}

TEST(PwdIdxFile, LinesAndTheirRules) {
  // Blanks around key and value are dropped, a repeated index takes the last line, and an empty
  // key counts as 0. A password of 36 characters is accepted and one of 37 is refused rather than
  // shortened. Index 4294967303 is 2^32 + 7, so it would pass for 7 if the number were cut to 32
  // bits.
  const struct {
    const char* text;
    int64_t index;
    const char* password;
  } cases[] = {
      {" 7 = abc \n", 7, "abc"},
      {"7\t=\tabc\t\n", 7, "abc"},
      {"7x=abc\n", 7, "<none>"},
      {"# 7=abc\n// 7=abc\n;7=abc\n", 7, "<none>"},
      {"7=abc\n7=def\n", 7, "def"},
      {"7=abc", 7, "abc"},
      {"7=abc\r\n8=xyz\r", 8, "xyz"},
      {"=zero\n", 0, "zero"},
      {"7 abc\n", 7, "<none>"},
      {"7=123456789012345678901234567890123456\n", 7, "123456789012345678901234567890123456"},
      {"7=1234567890123456789012345678901234567\n", 7, "<none>"},
      {"7=a=b\n", 7, "a=b"},
      {"-7=abc\n", 7, "<none>"},
      {"2147483647=top\n", 2147483647, "top"},
      {"2147483648=over\n", 2147483648LL, "<none>"},
      {"4294967303=wrap\n", 7, "<none>"},
      {"7=abc\n", -1, "<none>"},
      {"", 0, "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.text, c.index), c.password) << c.text << " @" << c.index;
}

TEST(PwdIdxFile, LongLinesAreCutAt259Bytes) {
  // The password starts after 2 + 300 bytes, so the 259 kept bytes are "7=" and 257 blanks. The
  // entry therefore exists, with an empty password, and the dropped rest of the line must not be
  // taken for a line of its own.
  std::string line = "7=" + std::string(300, ' ') + "abc\n9=short\n";
  EXPECT_EQ(Found(line, 7), "") << "the password lay beyond the kept bytes";
  EXPECT_EQ(Found(line, 9), "short") << "the next line is read whole";
}

TEST(PwdIdxFile, ReadOnlyFromTheProgramFolder) {
  TempDir program;
  TempDir elsewhere;
  elsewhere.Write(kPwdIdxFileName, "7=elsewhere\n");
  // The current folder belongs to the whole process, so it is kept here and put back at the end,
  // before the temporary folders are destroyed.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.Path());
  AVFILEPassword_S out{};
  {
    ScopedEnv env(lunoq::kProgramDirVariable, program.Path());
    // At this point the program folder holds no index file, while the current folder has a
    // matching entry for 7 that must not be found.
    EXPECT_FALSE(LookupPwdIdx(7, &out)) << "the current folder is never read";
    program.Write(kPwdIdxFileName, "7=beside\n");
    EXPECT_TRUE(LookupPwdIdx(7, &out));
    EXPECT_STREQ(out.szPassword, "beside");
    EXPECT_FALSE(LookupPwdIdx(8, &out));
    // UINT32_MAX is 4294967295, above the largest accepted index of 2147483647.
    EXPECT_FALSE(LookupPwdIdx(int64_t{UINT32_MAX}, &out)) << "an index from a recording is range-checked";
    program.Write(kPwdIdxFileName, std::string(kPwdIdxMaxFileBytes + 1, '#'));
    EXPECT_FALSE(LookupPwdIdx(7, &out)) << "an oversized file is no password list";
  }
  std::filesystem::current_path(cwd);
}

// A key frame as an H.264 encoder writes it: SPS, PPS, then the slice.
std::vector<uint8_t> KeyFrame(uint8_t fill) {
  // Each of the three units begins with a four-byte start code; the zero that ends the first row
  // belongs to the start code of the unit after it.
  std::vector<uint8_t> f = {0, 0, 0, 1,    0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xB0, 0x4B, 0x42, 0,
                            0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0,    0,    0,    1,    0x65, 0x88, 0x84};
  // The 28 bytes above are padded with 52 fill bytes, so that frames with different fill values
  // differ only in the slice data.
  f.resize(80, fill);
  return f;
}

// Takes the frame by value because the encryption works in place; the caller's clear copy stays
// usable.
std::vector<uint8_t> Encrypted(std::vector<uint8_t> frame, const char* password) {
  EXPECT_EQ(EncryptWithPassword(frame.data(), static_cast<int>(frame.size()), password), 0);
  return frame;
}

// The library is bound once and shared by the tests of this file that need a working CRecVerify.
const CRecVerify& Verify() {
  static CRecVerify verify(LUNOQ_PROGRAM_FOLDER);
  return verify;
}

TEST(RecVerify, JudgesTheStartOfAFrame) {
  // Stops the test here if the library is not bound, since the results below would say nothing
  // about the frame check.
  ASSERT_TRUE(Verify().Bound()) << "recverify.so in " << LUNOQ_PROGRAM_FOLDER;
  // The first byte after the start code, 0x40, is an H.265 header of type 32, a video parameter
  // set: (0x40 >> 1) & 0x3F = 32.
  std::vector<uint8_t> h265 = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF};
  std::vector<uint8_t> h265Short = {0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0xFF};
  // The low five bits of 0x65 give type 5, a slice; a frame that starts without a parameter set is
  // refused.
  std::vector<uint8_t> slice = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
  std::vector<uint8_t> noStart = {0, 1, 0, 1, 0x67, 0x42, 0xC0, 0x1E};
  // Same header byte as a good frame, but the profile byte is 0x07 where KeyFrame has 0x42.
  std::vector<uint8_t> badProfile = {0, 0, 0, 1, 0x67, 0x07, 0xC0, 0x1E};
  // 0xE7 is 0x67 with the top bit set, which an H.264 unit header must keep at zero.
  std::vector<uint8_t> forbidden = {0, 0, 0, 1, 0xE7, 0x42, 0xC0, 0x1E};
  const struct {
    const std::vector<uint8_t>* frame;
    bool valid;
  } cases[] = {{&h265, true},     {&h265Short, true},   {&slice, false},
               {&noStart, false}, {&badProfile, false}, {&forbidden, false}};
  const std::vector<uint8_t> key = KeyFrame(0x11);
  EXPECT_TRUE(Verify().CheckVideoFrame(key.data(), key.size()));
  for (const auto& c : cases) EXPECT_EQ(Verify().CheckVideoFrame(c.frame->data(), c.frame->size()), c.valid);
  EXPECT_FALSE(Verify().CheckVideoFrame(key.data(), 3)) << "too short to hold a parameter set";
  EXPECT_FALSE(Verify().CheckVideoFrame(nullptr, 10));
}

TEST(RecVerify, LoadedOnlyByAbsolutePathFromATrustedFolder) {
  EXPECT_FALSE(CRecVerify("").Bound());
  EXPECT_FALSE(CRecVerify("bin").Bound()) << "a relative folder is never searched";
  TempDir dir;
  EXPECT_FALSE(CRecVerify(dir.Path()).Bound()) << "no library there";
  const std::string copy = dir / kRecVerifyLibrary;
  std::filesystem::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/" + kRecVerifyLibrary, copy);
  EXPECT_TRUE(CRecVerify(dir.Path()).Bound());
  // The same file bound one line earlier, so the write permission for group and others is the only
  // thing that changes the answer.
  chmod(copy.c_str(), 0666);
  EXPECT_FALSE(CRecVerify(dir.Path()).Bound()) << "a library others may write is not loaded";
}

TEST(PasswordIndexMode, TheIndexPasswordThenEachCandidate) {
  TempDir program;
  ScopedEnv env(lunoq::kProgramDirVariable, program.Path());
  program.Write(kPwdIdxFileName, "7=fromfile\n");
  // Encrypted with the password that index 7 has in the file, so the first match needs no
  // candidates at all.
  const std::vector<std::vector<uint8_t>> frames = {Encrypted(KeyFrame(0x22), "fromfile")};
  AVFILEPassword_S candidates[2] = {};
  std::strcpy(candidates[0].szPassword, "wrong");
  std::strcpy(candidates[1].szPassword, "fromfile");
  // Filled beforehand so that the comparison below proves that a match really writes the password.
  char password[AVFILE_PASSWORD_MAX + 1] = "junk";
  EXPECT_TRUE(MatchIndexedPassword(7, nullptr, 0, frames, password, Verify()));
  EXPECT_STREQ(password, "fromfile");
  EXPECT_FALSE(MatchIndexedPassword(8, nullptr, 0, frames, password, Verify())) << "no entry and no candidate";
  EXPECT_TRUE(MatchIndexedPassword(8, candidates, 2, frames, password, Verify())) << "the second candidate";
  EXPECT_STREQ(password, "fromfile");
  // With a count of 1 only "wrong" is tried; the fitting password in the second slot must not be
  // looked at.
  EXPECT_FALSE(MatchIndexedPassword(8, candidates, 1, frames, password, Verify()));

  // The file's password is tried before the candidates, even a matching one.
  program.Write(kPwdIdxFileName, "8=wrong\n");
  const std::vector<std::vector<uint8_t>> wrongFrames = {Encrypted(KeyFrame(0x33), "wrong")};
  // The candidate passed is "fromfile", which does not fit frames encrypted with "wrong", so the
  // answer has to come from the new entry for index 8.
  EXPECT_TRUE(MatchIndexedPassword(8, &candidates[1], 1, wrongFrames, password, Verify()));
  EXPECT_STREQ(password, "wrong");

  // A later frame may unlock when an earlier one does not.
  const std::vector<std::vector<uint8_t>> mixed = {KeyFrame(0x44), Encrypted(KeyFrame(0x44), "fromfile")};
  // Index 9 has no entry, so the password comes from the candidates, and only the second frame was
  // encrypted with one of them.
  EXPECT_TRUE(MatchIndexedPassword(9, candidates, 2, mixed, password, Verify()));
  // An empty folder leaves the library unbound. The second candidate would unlock the frames, so
  // the refusal below is due to the missing library alone.
  CRecVerify unbound("");
  EXPECT_FALSE(MatchIndexedPassword(7, candidates, 2, frames, password, unbound)) << "without recverify: never";
}

TEST(PasswordIndexMode, PasswordsThatCannotBeKeys) {
  // The password has exactly 16 characters, the longest length that this test shows to be
  // accepted.
  const std::vector<uint8_t> frame = Encrypted(KeyFrame(0x55), "sixteencharacter");
  EXPECT_TRUE(KeyFrameUnlocks(Verify(), frame.data(), frame.size(), "sixteencharacter"));
  // The first 16 of these 17 characters are the right password, so this also shows that a longer
  // one is refused and not cut to fit.
  EXPECT_FALSE(KeyFrameUnlocks(Verify(), frame.data(), frame.size(), "sixteencharacters"));
  EXPECT_FALSE(KeyFrameUnlocks(Verify(), frame.data(), frame.size(), ""));
  EXPECT_FALSE(KeyFrameUnlocks(Verify(), frame.data(), 0, "sixteencharacter"));
}

}  // namespace
