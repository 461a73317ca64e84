// AES-128, the password key rule, the stored password-block check and
// key-frame decryption.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/ProfileFile.h"
#include "recplug_common/Aes.h"
#include "recplug_common/PasswordBlock.h"
#include "support/TempDir.h"

namespace {

// Tests the layers from the bottom up: the cipher, the password made into a key, then the stored
// block and the frames that depend on both. A published vector and the openssl command tie the
// cipher to answers from outside this program. The password tests mostly write with one function
// and read with its counterpart, so a few blocks are also enciphered directly with AES to fix the
// format itself. The block key can come from Player.ini, which the setting test places in a
// temporary program folder.
const uint8_t kFipsKey[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                              0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
const uint8_t kFipsPlain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const uint8_t kFipsCipher[16] = {0x69, 0xC4, 0xE0, 0xD8, 0x6A, 0x7B, 0x04, 0x30,
                                 0xD8, 0xCD, 0xB7, 0x80, 0x70, 0xB4, 0xC5, 0x5A};

AVFILEPassword_S Entry(const char* text) {
  AVFILEPassword_S e{};
  std::strncpy(e.szPassword, text, sizeof e.szPassword - 1);
  return e;
}

// Points the program folder at a temporary folder for one test.
class ProgramDirScope {
 public:
  // The environment belongs to the whole process, so the destructor must remove the variable or
  // later tests would look in a deleted folder. The member folder is built before this body runs,
  // so its path is ready.
  ProgramDirScope() { setenv("LUNOQ_PROGRAM_DIR", m_dir.Path().c_str(), 1); }
  ~ProgramDirScope() { unsetenv("LUNOQ_PROGRAM_DIR"); }
  std::string Ini() const { return m_dir / "Player.ini"; }

 private:
  lunoq::test::TempDir m_dir;
};

}  // namespace

// Goes through both interfaces, the AES class working in place and the AesContext functions with a
// separate output, and expects the same blocks from each.
TEST(Aes, Fips197AppendixC1) {
  AES aes(kFipsKey);
  ASSERT_TRUE(aes.IsValid());
  uint8_t block[16];
  std::memcpy(block, kFipsPlain, 16);
  aes.Cipher(block, 16);
  EXPECT_EQ(std::memcmp(block, kFipsCipher, 16), 0);
  aes.InvCipher(block, 16);
  EXPECT_EQ(std::memcmp(block, kFipsPlain, 16), 0);

  AesContext ctx;
  ASSERT_EQ(AesSetKey(&ctx, kFipsKey), 0);
  uint8_t out[16] = {};
  AesDecryptBlock(&ctx, kFipsCipher, out);
  EXPECT_EQ(std::memcmp(out, kFipsPlain, 16), 0);
  // In place: the input is read whole before the output is written.
  std::memcpy(block, kFipsCipher, 16);
  AesDecryptBlock(&ctx, block, block);
  EXPECT_EQ(std::memcmp(block, kFipsPlain, 16), 0);
}

// A started block is enciphered whole: length 17 changes 32 bytes, so the buffer must have room up
// to the next multiple of 16. Length 0 takes the buffer as text: "abc" and its terminator are 4
// bytes, hence one block.
TEST(Aes, CipherLengths) {
  AES aes(kFipsKey);
  struct Case {
    const char* what;
    size_t length;
    size_t changedBlocks;
  } cases[] = {{"text length 0 means strlen + 1", 0, 1}, {"16", 16, 1}, {"17", 17, 2}, {"32", 32, 2}};
  for (const Case& c : cases) {
    uint8_t buffer[48] = {'a', 'b', 'c'};
    uint8_t original[48];
    std::memcpy(original, buffer, sizeof buffer);
    aes.Cipher(buffer, c.length);
    // All three blocks are compared, so a write beyond the expected ones is caught as well as a
    // missing one.
    for (size_t b = 0; b < 3; ++b) {
      const bool changed = std::memcmp(buffer + b * 16, original + b * 16, 16) != 0;
      EXPECT_EQ(changed, b < c.changedBlocks) << c.what << " block " << b;
    }
    // Deciphering needs the rounded length, since a block cannot be recovered from part of its
    // bytes.
    aes.InvCipher(buffer, c.changedBlocks * 16);
    EXPECT_EQ(std::memcmp(buffer, original, sizeof buffer), 0) << c.what;
  }
  // For InvCipher length 0 means nothing to do, unlike Cipher, where it means text.
  uint8_t untouched[16] = {1, 2, 3};
  aes.InvCipher(untouched, 0);
  EXPECT_EQ(untouched[0], 1);
}

// Short passwords are filled with "/" to 16 characters: "abc" gets thirteen. Sixteen characters
// are used as they are; longer, empty and null ones are refused.
TEST(Aes, PasswordKeyRule) {
  uint8_t key[16];
  ASSERT_TRUE(MakePasswordKey("0123456789abcdef", key));
  EXPECT_EQ(std::memcmp(key, "0123456789abcdef", 16), 0);
  ASSERT_TRUE(MakePasswordKey("abc", key));
  EXPECT_EQ(std::memcmp(key, "abc/////////////", 16), 0);
  EXPECT_FALSE(MakePasswordKey("0123456789abcdefg", key));
  EXPECT_FALSE(MakePasswordKey("", key));
  EXPECT_FALSE(MakePasswordKey(nullptr, key));
}

TEST(PasswordBlock, StoredBlockCheck) {
  const std::string key = kDefaultPasswordBlockKey;
  uint8_t stored[16];
  ASSERT_TRUE(MakeStoredPasswordBlock("secret", key, stored));
  const AVFILEPassword_S seventeen = Entry("0123456789abcdefg");
  struct Case {
    const char* what;
    std::vector<AVFILEPassword_S> list;
    // Index of the first matching entry, or kNoPasswordMatch. In the last case "secret" with ten
    // "/" is already 16 characters and equals the filled form of "secret", so both give the same
    // block and the entry matches.
    int match;
  } cases[] = {
      {"only the right one", {Entry("secret")}, 0},
      {"wrong ones first", {Entry("wrong"), Entry("secreT"), Entry("secret")}, 2},
      {"two matches: the first wins", {Entry("secret"), Entry("secret")}, 0},
      {"no match", {Entry("nope")}, kNoPasswordMatch},
      {"empty list", {}, kNoPasswordMatch},
      {"filled text is not the password", {Entry("secret//////////")}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckStoredPassword(stored, c.list.data(), static_cast<int>(c.list.size()), key), c.match) << c.what;
  }
  // A null list is no match even when the count claims three entries.
  EXPECT_EQ(CheckStoredPassword(stored, nullptr, 3, key), kNoPasswordMatch);

  // Sixteen characters are used unfilled; seventeen are never tried.
  uint8_t stored16[16];
  ASSERT_TRUE(MakeStoredPasswordBlock("0123456789abcdef", key, stored16));
  const AVFILEPassword_S sixteen = Entry("0123456789abcdef");
  EXPECT_EQ(CheckStoredPassword(stored16, &sixteen, 1, key), 0);
  EXPECT_EQ(CheckStoredPassword(stored16, &seventeen, 1, key), kNoPasswordMatch);
  EXPECT_FALSE(MakeStoredPasswordBlock("0123456789abcdefg", key, stored16));

  // An empty candidate is sixteen "/".
  uint8_t slashes[16];
  std::memset(slashes, '/', 16);
  // The block is built by hand because MakePasswordKey refuses an empty password, while the check
  // fills an empty candidate and compares it.
  AES aes(reinterpret_cast<const uint8_t*>(key.data()));
  aes.Cipher(slashes, 16);
  const AVFILEPassword_S empty = Entry("");
  EXPECT_EQ(CheckStoredPassword(slashes, &empty, 1, key), 0);
}

// The setting is changed twice while the program runs, and each change must show in the next call,
// so the key cannot be read once and kept.
TEST(PasswordBlock, BlockKeyComesFromTheSetting) {
  ProgramDirScope scope;
  EXPECT_EQ(PasswordBlockKey(), "4271950386142759");  // no Player.ini: the default
  uint8_t stored[16];
  ASSERT_TRUE(MakeStoredPasswordBlock("secret", "4271950386142759", stored));
  const AVFILEPassword_S entry = Entry("secret");
  EXPECT_EQ(CheckStoredPassword(stored, &entry, 1), 0);

  ASSERT_TRUE(lunoq::profile::WriteString("CONFIG", "PasswordBlockKey", "ABCDEFGHIJKLMNOP", scope.Ini()));
  EXPECT_EQ(PasswordBlockKey(), "ABCDEFGHIJKLMNOP");
  // The same password fails now because the block was enciphered under the former key; changing
  // the setting makes existing blocks unmatchable until they are made again.
  EXPECT_EQ(CheckStoredPassword(stored, &entry, 1), kNoPasswordMatch);
  ASSERT_TRUE(MakeStoredPasswordBlock("secret", "ABCDEFGHIJKLMNOP", stored));
  EXPECT_EQ(CheckStoredPassword(stored, &entry, 1), 0);

  // A key that is not 16 characters is refused in favour of the default.
  ASSERT_TRUE(lunoq::profile::WriteString("CONFIG", "PasswordBlockKey", "short", scope.Ini()));
  EXPECT_EQ(PasswordBlockKey(), kDefaultPasswordBlockKey);
}

TEST(PasswordBlock, DecryptWithPassword) {
  // Whole blocks inside the frame are enciphered (at most two), so every
  // frame, however short, decrypts back to its original.
  struct Case {
    int length;
    // Bytes in whole blocks, with a limit of 32: length 31 has one whole block, so 16; length 33
    // has two, so 32; length 15 has none and stays plain.
    size_t enciphered;
  } cases[] = {{64, 32}, {33, 32}, {32, 32}, {31, 16}, {20, 16}, {17, 16}, {16, 16}, {15, 0}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> frame(static_cast<size_t>(c.length));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> original = frame;
    ASSERT_EQ(EncryptWithPassword(frame.data(), c.length, "pw"), 0);
    // With no enciphered bytes the compared range is empty and counts as equal, so the second
    // condition lets lengths 15 and 5 pass.
    EXPECT_FALSE(std::equal(frame.begin(), frame.begin() + static_cast<long>(c.enciphered), original.begin()) &&
                 c.enciphered > 0);
    // Bytes past the enciphered blocks are never touched.
    for (size_t i = c.enciphered; i < frame.size(); ++i) EXPECT_EQ(frame[i], original[i]) << i;
    ASSERT_EQ(DecryptWithPassword(frame.data(), c.length, "pw"), 0);
    EXPECT_EQ(frame, original);
  }
  // The first block is plain AES-128 under the filled password.
  uint8_t key[16];
  ASSERT_TRUE(MakePasswordKey("pw", key));
  uint8_t block[32] = {};
  std::memcpy(block, kFipsPlain, 16);
  AES(key).Cipher(block, 16);
  // Two blocks are deciphered but only the first was enciphered, so the second turns into noise
  // and is left out of the comparison.
  ASSERT_EQ(DecryptWithPassword(block, 32, "pw"), 0);
  EXPECT_EQ(std::memcmp(block, kFipsPlain, 16), 0);

  // Null arguments and unusable passwords have separate results, and a refused call must leave the
  // data as it was.
  uint8_t data[32] = {9};
  EXPECT_EQ(DecryptWithPassword(nullptr, 32, "pw"), kDecryptNullArgument);
  EXPECT_EQ(DecryptWithPassword(data, 32, nullptr), kDecryptNullArgument);
  EXPECT_EQ(DecryptWithPassword(data, 32, ""), kDecryptBadPassword);
  EXPECT_EQ(DecryptWithPassword(data, 32, "0123456789abcdefg"), kDecryptBadPassword);
  EXPECT_EQ(data[0], 9);
}

TEST(Aes, AgreesWithOpenSslCommandLine) {
  lunoq::test::TempDir dir;
  const std::string in = dir.Write("plain.bin", std::string(reinterpret_cast<const char*>(kFipsPlain), 16));
  const std::string out = dir / "cipher.bin";
  // The key is kFipsKey in hex. Without -nopad openssl would add a padding block, giving 32 bytes
  // instead of the 16 compared below.
  const std::string cmd = "openssl enc -aes-128-ecb -nopad -K 000102030405060708090a0b0c0d0e0f -in '" + in +
                          "' -out '" + out + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl not available";
  const std::string cipher = lunoq::test::ReadFileBytes(out);
  uint8_t block[16];
  std::memcpy(block, kFipsPlain, 16);
  AES(kFipsKey).Cipher(block, 16);
  EXPECT_EQ(cipher, std::string(reinterpret_cast<const char*>(block), 16));
}
