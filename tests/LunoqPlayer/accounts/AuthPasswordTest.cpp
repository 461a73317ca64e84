/*
 * Checks the list of remembered recording passwords, its file and the settings' rule for writing
 * it. Expected files are built byte by byte by a second implementation of the format in Record, so
 * a change in the layout or the scrambling shows up even if loading and saving still agree with
 * each other. A list takes its path from Load, and Save writes to that path, so the tests call
 * Load first even when there is no file yet. The last test works one level higher, where each add
 * or remove also updates the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <thread>

#include "FakeSettings.h"
#include "LunoqPlayer/accounts/AuthPasswordList.h"
#include "LunoqPlayer/accounts/RememberedPasswords.h"
#include "support/TempDir.h"

namespace {

// The whole entry is zeroed first because entries are compared and written as raw bytes. Copying
// one byte less than the field keeps the last byte as terminator.
ST_AuthPasswordEntry Entry(const char* text, int32_t count = 0) {
  ST_AuthPasswordEntry e;
  std::memset(&e, 0, sizeof e);
  std::strncpy(e.text, text, sizeof e.text - 1);
  e.count = count;
  return e;
}

// Lowest byte first, whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One record as the file holds it, scrambled with `key`.
std::string Record(const char* text, int32_t count, const std::string& key, uint32_t magic = kAuthRecordMagic,
                   std::optional<int32_t> lengthWord = {}) {
  ST_AuthPasswordEntry e = Entry(text, count);
  size_t n = std::strlen(text);
  // Each text byte has the key byte at the same position added, modulo 256. Only the text's own
  // bytes change; the zeros behind it and the count stay readable. The key must be at least as
  // long as the text.
  for (size_t i = 0; i < n; ++i)
    e.text[i] = static_cast<char>(static_cast<uint8_t>(e.text[i]) + static_cast<uint8_t>(key[i]));
  // The header has 16 bytes: magic, 0, text length, 0. The entry follows directly.
  std::string r;
  PutU32(r, magic);
  PutU32(r, 0);
  // A test can store a length that doesn't fit the text, to imitate a damaged file.
  PutU32(r, static_cast<uint32_t>(lengthWord.value_or(static_cast<int32_t>(n))));
  PutU32(r, 0);
  r.append(reinterpret_cast<const char*>(&e), sizeof e);
  return r;
}

// Each test has its own folder and the default key, so no file is left over from another test.
class AuthPasswordTest : public ::testing::Test {
 protected:
  std::string FilePath() const { return m_dir / kAuthFileName; }
  std::string FileBytes() const { return lunoq::test::ReadFileBytes(m_dir / kAuthFileName); }
  bool FileExists() const {
    struct stat st {};
    return stat((m_dir / kAuthFileName).c_str(), &st) == 0;
  }
  lunoq::test::TempDir m_dir;
  std::string m_key = kDefaultAuthzScrambleKey;
};

TEST_F(AuthPasswordTest, FileLayoutAndRoundTrip) {
  ASSERT_EQ(std::strlen(kDefaultAuthzScrambleKey), kAuthScrambleKeyChars);
  CAuthPasswordList list(m_key);
  list.Load(FilePath());
  ST_AuthPasswordEntry a = Entry("first");
  ST_AuthPasswordEntry b = Entry(
      "s\xC3\xA9"
      "cond");
  EXPECT_TRUE(list.Add(a));
  EXPECT_TRUE(list.Add(b));
  // False means that the text was already there: no second entry is made, and its count rises to
  // 2, as the file below shows.
  EXPECT_FALSE(list.Add(a));
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(FileBytes(), Record("first", 2, m_key) + Record("s\xC3\xA9"
                                                            "cond",
                                                            1, m_key));
  struct stat st {};
  ASSERT_EQ(stat((m_dir / kAuthFileName).c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  CAuthPasswordList again(m_key);
  EXPECT_TRUE(again.Load(FilePath()));
  ASSERT_EQ(again.GetCount(), 2);
  // Comparing the raw entries also covers the count and the bytes behind the text.
  EXPECT_EQ(std::memcmp(again.GetAt(0), list.GetAt(0), sizeof(ST_AuthPasswordEntry)), 0);
  EXPECT_EQ(std::memcmp(again.GetAt(1), list.GetAt(1), sizeof(ST_AuthPasswordEntry)), 0);
  EXPECT_EQ(again.GetAt(2), nullptr);
  EXPECT_EQ(again.GetAt(-1), nullptr);

  // Another key reads other texts: the key is part of the file's format.
  CAuthPasswordList otherKey(std::string(40, 'k'));
  // Loading succeeds because the header isn't scrambled; only the texts come out different.
  EXPECT_TRUE(otherKey.Load(FilePath()));
  EXPECT_EQ(otherKey.Find("first"), -1);
}

// Reading stops at the first record that doesn't fit and keeps those before it. Load returns true
// as soon as one record was read, so a damaged tail is not reported. A length of 200 or 0x7FFFFFFF
// must not lead to access beyond the text field, and a negative one counts as no text to
// unscramble.
TEST_F(AuthPasswordTest, DamagedFilesKeepTheRecordsBeforeTheDamage) {
  struct Case {
    const char* what;
    std::string bytes;
    int count;
    bool result;
  } cases[] = {
      {"three records and 20 stray bytes",
       Record("a", 1, m_key) + Record("b", 2, m_key) + Record("c", 3, m_key) + std::string(20, '\x55'), 3, true},
      {"second record with another magic", Record("a", 1, m_key) + Record("b", 1, m_key, 0x12345678), 1, true},
      {"length word past the text field", Record("a", 1, m_key) + Record("b", 1, m_key, kAuthRecordMagic, 200), 1,
       true},
      {"huge length word", Record("a", 1, m_key, kAuthRecordMagic, 0x7FFFFFFF), 0, false},
      {"negative length word unscrambles nothing", Record("", 1, m_key, kAuthRecordMagic, -5), 1, true},
      {"empty file", "", 0, false},
      {"short record", Record("a", 1, m_key).substr(0, 30), 0, false},
      {"text", "hello, this is not a password file at all, sorry!!!!!!!!!!!!!!!!!", 0, false},
  };
  for (const auto& c : cases) {
    m_dir.Write(kAuthFileName, c.bytes);
    CAuthPasswordList list(m_key);
    EXPECT_EQ(list.Load(FilePath()), c.result) << c.what;
    EXPECT_EQ(list.GetCount(), c.count) << c.what;
  }
  CAuthPasswordList missing(m_key);
  EXPECT_FALSE(missing.Load(m_dir / "none.dat"));
  EXPECT_EQ(missing.GetCount(), 0);
}

TEST_F(AuthPasswordTest, TextWithoutTerminatorStaysInsideItsField) {
  std::string r = Record("", 1, m_key, kAuthRecordMagic, 0);
  // The text field starts after the 16-byte header and has 36 bytes. With the length word at 0
  // nothing is unscrambled, so the field arrives full of Z without a terminator.
  for (size_t i = 16; i < 16 + 36; ++i) r[i] = 'Z';
  m_dir.Write(kAuthFileName, r);
  CAuthPasswordList list(m_key);
  ASSERT_TRUE(list.Load(FilePath()));
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(std::strlen(list.GetAt(0)->text), kAuthMaxTextBytes);
  // The count is intact, so ending the text has not touched the value next to it.
  EXPECT_EQ(list.GetAt(0)->count, 1);
}

// The path is UTF-8 as it stands: a folder with a non-ASCII name holds the same bytes.
TEST_F(AuthPasswordTest, NonAsciiFolderKeepsTheFileBytes) {
  const std::string folder = m_dir / "\xE5\xAF\x86\xE7\xA0\x81 caf\xC3\xA9";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/" + kAuthFileName;
  CAuthPasswordList list(m_key);
  // Load keeps the path even if it finds no file, and the Save below creates the file there.
  EXPECT_FALSE(list.Load(path));
  EXPECT_EQ(list.GetPath(), path);
  ST_AuthPasswordEntry e = Entry("pw");
  list.Add(e);
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(lunoq::test::ReadFileBytes(path), Record("pw", 1, m_key));
  CAuthPasswordList again(m_key);
  EXPECT_TRUE(again.Load(path));
  EXPECT_EQ(again.Find("pw"), 0);
}

TEST_F(AuthPasswordTest, SaveReportsFailuresAndKeepsTheList) {
  CAuthPasswordList list(m_key);
  m_dir.Write("blocker", "a file where a folder should be");
  // The path runs through a plain file, so it can't be opened whatever rights the user has.
  list.Load(m_dir / "blocker/authz.dat");
  ST_AuthPasswordEntry e = Entry("pw");
  list.Add(e);
  EXPECT_FALSE(list.Save());
  EXPECT_EQ(list.GetCount(), 1);

  CAuthPasswordList shortKey("too short");
  shortKey.Load(FilePath());
  shortKey.Add(e);
  // A key shorter than the format needs makes Save fail before a file appears.
  EXPECT_FALSE(shortKey.Save());
  EXPECT_FALSE(FileExists());

  // Saving an empty list deletes the file, also when there is none.
  CAuthPasswordList empty(m_key);
  empty.Load(FilePath());
  EXPECT_TRUE(empty.Save());
}

// One thread changes the list while another walks over copies. A copy must hold whole entries
// only, with a terminated text and a count above 0, whatever the writer is doing at that moment.
TEST_F(AuthPasswordTest, ReadersOnOtherThreadsTakeCopies) {
  CAuthPasswordList list(m_key);
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      ST_AuthPasswordEntry e = Entry(std::to_string(i % 50).c_str());
      list.Add(e);
      // Removes a text other than the one just added; in the first round it is often not there
      // yet, which must do no harm.
      if (i % 3 == 0) list.Remove(std::to_string((i + 7) % 50).c_str());
    }
  });
  size_t seen = 0;
  for (int i = 0; i < 2000; ++i) {
    for (const auto& e : list.CopyEntries()) {
      EXPECT_LT(std::strlen(e.text), sizeof e.text);
      EXPECT_GT(e.count, 0);
      ++seen;
    }
  }
  writer.join();
  // The reader may finish before the writer has added anything, so the final count is included to
  // keep the check independent of timing.
  EXPECT_GT(seen + static_cast<size_t>(list.GetCount()), 0u);
}

// The save rule of the settings over the list.
TEST_F(AuthPasswordTest, RememberedPasswordsPolicy) {
  FakeSettings settings;
  {
    CRememberedPasswords store(&settings);
    EXPECT_FALSE(store.Load(FilePath()));
    // An empty list gives a null pointer, so the count has to be checked before indexing.
    EXPECT_EQ(store.GetAuthPasswords(), nullptr);
    ASSERT_TRUE(store.AddAuthPasswordText("1234"));
    ASSERT_TRUE(store.AddAuthPasswordText("1234"));
    ASSERT_EQ(store.GetAuthPasswordCount(), 1);
    EXPECT_EQ(store.GetAuthPasswords()[0].count, 2);
    EXPECT_EQ(FileBytes(), Record("1234", 2, m_key));

    // Removing takes back one use: the count goes from 2 to 1, and the next removal drops the
    // entry and, with the list empty, the file.
    ASSERT_TRUE(store.RemoveAuthPassword("1234"));
    EXPECT_EQ(store.GetAuthPasswords()[0].count, 1);
    EXPECT_EQ(FileBytes(), Record("1234", 1, m_key));
    // Removing an unknown text counts as success and changes nothing.
    ASSERT_TRUE(store.RemoveAuthPassword("not there"));
    EXPECT_EQ(store.GetAuthPasswordCount(), 1);
    ASSERT_TRUE(store.RemoveAuthPassword("1234"));
    EXPECT_EQ(store.GetAuthPasswordCount(), 0);
    EXPECT_FALSE(FileExists());

    // A long password is remembered as its first 35 bytes.
    ASSERT_TRUE(store.AddAuthPasswordText(std::string(40, 'p')));
    EXPECT_EQ(std::string(store.GetAuthPasswords()[0].text), std::string(35, 'p'));
  }
  {
    // SAVE 0: used during the run, never written.
    settings.savePassword = 0;
    // The block above has left a file with the long password; without this the check for no file
    // would fail.
    std::remove((m_dir / kAuthFileName).c_str());
    CRememberedPasswords store(&settings);
    store.Load(FilePath());
    ASSERT_TRUE(store.AddAuthPasswordText("secret"));
    EXPECT_EQ(store.GetAuthPasswordCount(), 1);
    EXPECT_EQ(std::string(store.CopyAuthPasswords()[0].text), "secret");
    EXPECT_FALSE(FileExists());
  }
  {
    CRememberedPasswords store(&settings);
    EXPECT_FALSE(store.Load(FilePath()));
    EXPECT_EQ(store.GetAuthPasswordCount(), 0);  // gone after a restart
  }
  {
    // Clearing deletes the file even with SAVE 0.
    settings.savePassword = 1;
    CRememberedPasswords writer(&settings);
    writer.Load(FilePath());
    writer.AddAuthPasswordText("keep");
    ASSERT_TRUE(FileExists());
    settings.savePassword = 0;
    CRememberedPasswords store(&settings);
    // The setting stops writing, not reading: an existing file is still loaded.
    EXPECT_TRUE(store.Load(FilePath()));
    EXPECT_EQ(store.GetAuthPasswordCount(), 1);
    EXPECT_TRUE(store.ClearAuthPasswords());
    EXPECT_EQ(store.GetAuthPasswordCount(), 0);
    EXPECT_FALSE(FileExists());
  }
}

}  // namespace
