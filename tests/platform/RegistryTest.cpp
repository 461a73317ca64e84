/*
 * Exercises the file-backed registry store by writing keys and values, reading them back and
 * checking what the file itself holds. Tests that touch a file each make their own temporary
 * folder, so none sees another's records. Text becomes little-endian two-byte units through
 * RegTextBytes and returns through RegBytesText, while the store is expected to keep type and
 * bytes unchanged. Separate Registry objects on one path share state only through the file, which
 * the persistence and concurrency tests rely on.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "support/TempDir.h"

using lunoq::Registry;
using lunoq::RegValue;

namespace {

// Takes ints so that hex and character literals can mix in one list; each is cut to its low eight
// bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(Registry, KeepsTypeAndRawBytes) {
  lunoq::test::TempDir dir;
  Registry store(dir / "registry");
  const auto four = Bytes({1, 0, 0, 0});
  ASSERT_TRUE(store.SetValue(L"Software\\Marvane\\Auth", L"Authentication", lunoq::kRegSz, four.data(), four.size()));
  // Tab and newline separate fields and records in the store file, so these bytes show that data
  // cannot break the layout.
  const auto odd = Bytes({0, 0xff, '\t', '\n', '%', 0x7f});
  ASSERT_TRUE(store.SetValue(L"Software\\Marvane\\Auth", L"raw", lunoq::kRegBinary, odd.data(), odd.size()));
  // A null pointer is accepted when the size is zero, and the value then exists with no data.
  ASSERT_TRUE(store.SetValue(L"Software\\Marvane\\Auth", L"empty", lunoq::kRegSz, nullptr, 0));

  // A second object on the same file sees exactly what was written.
  Registry again(dir / "registry");
  RegValue v;
  ASSERT_TRUE(again.GetValue(L"Software\\Marvane\\Auth", L"Authentication", &v));
  EXPECT_EQ(v.type, lunoq::kRegSz);
  EXPECT_EQ(v.data, four);
  // The first unit is 0x0001, a control character, whereas the digit "1" would be 0x31. A value
  // typed as text may therefore hold bytes that are not readable text.
  EXPECT_NE(lunoq::RegBytesText(v.data), L"1");
  ASSERT_TRUE(again.GetValue(L"Software\\Marvane\\Auth", L"raw", &v));
  EXPECT_EQ(v.type, lunoq::kRegBinary);
  EXPECT_EQ(v.data, odd);
  ASSERT_TRUE(again.GetValue(L"Software\\Marvane\\Auth", L"empty", &v));
  EXPECT_TRUE(v.data.empty());

  struct stat st {};
  ASSERT_EQ(stat((dir / "registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Registry, NamesIgnoreCaseAndKeepTheirSpelling) {
  lunoq::test::TempDir dir;
  Registry store(dir / "registry");
  auto text = lunoq::RegTextBytes(L"one", false);
  // Leading, doubled and trailing backslashes are ignored, so this names the same key as
  // Software\Marvane.
  ASSERT_TRUE(store.SetValue(L"\\Software\\\\Marvane\\", L"Bob", lunoq::kRegSz, text.data(), text.size()));
  EXPECT_TRUE(store.KeyExists(L"software\\marvane"));
  EXPECT_TRUE(store.KeyExists(L"SOFTWARE"));
  // A key matches by whole path components, so a mere prefix of Marvane is not found.
  EXPECT_FALSE(store.KeyExists(L"Software\\Marv"));
  RegValue v;
  EXPECT_TRUE(store.GetValue(L"SOFTWARE\\MARVANE", L"bob", &v));

  // Writing the value under another spelling replaces it in place.
  auto two = lunoq::RegTextBytes(L"two", false);
  ASSERT_TRUE(store.SetValue(L"Software\\Marvane", L"BOB", lunoq::kRegSz, two.data(), two.size()));
  std::vector<RegValue> values;
  ASSERT_TRUE(store.EnumValues(L"Software\\Marvane\\", &values));
  ASSERT_EQ(values.size(), 1u);
  // The first spelling stays even though the data now comes from the write under BOB.
  EXPECT_EQ(values[0].name, L"Bob");
  EXPECT_EQ(lunoq::RegBytesText(values[0].data), L"two");
}

TEST(Registry, HostileNamesRoundTrip) {
  lunoq::test::TempDir dir;
  Registry store(dir / "registry");
  // The last name is laid out like the fields of a value record, so it would be misread if tabs
  // were stored as they are.
  const std::wstring names[] = {L"tab\there", L"line\nbreak", L"per%cent", L"\u4E2D\u6587", L"K\tV\t1\t00"};
  for (const auto& n : names) {
    auto data = lunoq::RegTextBytes(n, true);
    // The first two characters also become a key name, so key paths get the same treatment: the
    // last one ends in a tab.
    ASSERT_TRUE(store.SetValue(L"Key\\" + n.substr(0, 2), n, lunoq::kRegSz, data.data(), data.size()));
  }
  for (const auto& n : names) {
    RegValue v;
    ASSERT_TRUE(store.GetValue(L"Key\\" + n.substr(0, 2), n, &v)) << lunoq::RegBytesText(v.data).size();
    EXPECT_EQ(v.name, n);
    EXPECT_EQ(lunoq::RegBytesText(v.data), n);
  }
}

TEST(Registry, DeleteValueAndKeyTree) {
  lunoq::test::TempDir dir;
  Registry store(dir / "registry");
  auto d = Bytes({1});
  ASSERT_TRUE(store.SetValue(L"A\\B", L"x", lunoq::kRegBinary, d.data(), d.size()));
  ASSERT_TRUE(store.SetValue(L"A\\B\\C", L"y", lunoq::kRegBinary, d.data(), d.size()));
  ASSERT_TRUE(store.SetValue(L"A\\BB", L"z", lunoq::kRegBinary, d.data(), d.size()));
  // Only direct children are listed: C lies one level deeper and is absent.
  EXPECT_EQ(store.SubKeys(L"A"), (std::vector<std::wstring>{L"B", L"BB"}));
  EXPECT_FALSE(store.DeleteValue(L"A\\B", L"missing"));
  EXPECT_TRUE(store.DeleteValue(L"A\\B", L"X"));
  // A null output pointer turns GetValue into a plain existence check.
  EXPECT_FALSE(store.GetValue(L"A\\B", L"x", nullptr));
  EXPECT_TRUE(store.KeyExists(L"A\\B"));

  EXPECT_TRUE(store.DeleteKeyTree(L"a\\b"));
  EXPECT_FALSE(store.KeyExists(L"A\\B"));
  EXPECT_FALSE(store.KeyExists(L"A\\B\\C"));
  EXPECT_TRUE(store.GetValue(L"A\\BB", L"z", nullptr));  // a sibling with the same prefix stays
  EXPECT_FALSE(store.DeleteKeyTree(L"A\\B"));
  std::vector<RegValue> values;
  EXPECT_FALSE(store.EnumValues(L"Nothing", &values));
}

TEST(Registry, DamagedFileIsNeverOverwritten) {
  lunoq::test::TempDir dir;
  const std::string garbage = "not a registry\n\x01\x02";
  std::string path = dir.Write("registry", garbage);
  Registry store(path);
  auto d = Bytes({1});
  // The write must fail before it touches the file, since saving would replace contents the store
  // could not read.
  EXPECT_FALSE(store.SetValue(L"A", L"x", lunoq::kRegBinary, d.data(), d.size()));
  EXPECT_FALSE(store.GetValue(L"A", L"x", nullptr));
  EXPECT_EQ(lunoq::test::ReadFileBytes(path), garbage);
}

TEST(Registry, ConcurrentWritersLoseNoUpdate) {
  lunoq::test::TempDir dir;
  auto writer = [&](const wchar_t* prefix) {
    Registry store(dir / "registry");  // one object each, as two processes would have
    for (int i = 0; i < 40; ++i) {
      auto d = lunoq::RegTextBytes(std::to_wstring(i), false);
      EXPECT_TRUE(store.SetValue(L"Shared", prefix + std::to_wstring(i), lunoq::kRegSz, d.data(), d.size()));
    }
  };
  std::thread a(writer, L"a"), b(writer, L"b");
  a.join();
  b.join();
  std::vector<RegValue> values;
  ASSERT_TRUE(Registry(dir / "registry").EnumValues(L"Shared", &values));
  // The names a0 to a39 and b0 to b39 are all distinct, so 2 x 40 = 80 must remain. A writer that
  // saved over the other's change from a stale copy would leave fewer.
  EXPECT_EQ(values.size(), 80u);
}

TEST(Registry, EditedFileWithCarriageReturnsReads) {
  lunoq::test::TempDir dir;
  // The value record holds key, name, type number and data in hex. The carriage return must be
  // dropped, or it would cling to the last field of each line.
  std::string path = dir.Write("registry", "LUNOQ-REGISTRY 1\r\nK\tSoftware\r\nV\tSoftware\tx\t4\t01000000\r\n");
  Registry store(path);
  RegValue v;
  ASSERT_TRUE(store.GetValue(L"Software", L"x", &v));
  EXPECT_EQ(v.type, lunoq::kRegDword);
  EXPECT_EQ(v.data, Bytes({1, 0, 0, 0}));
}

TEST(Registry, TextBytes) {
  EXPECT_EQ(lunoq::RegTextBytes(L"ab", false), Bytes({'a', 0, 'b', 0}));
  EXPECT_EQ(lunoq::RegTextBytes(L"ab", true), Bytes({'a', 0, 'b', 0, 0, 0}));
  EXPECT_EQ(lunoq::RegBytesText(Bytes({'a', 0, 'b', 0, 0, 0})), L"ab");
  EXPECT_EQ(lunoq::RegBytesText(Bytes({'a', 0, 'b', 0})), L"ab");
  // A last byte without its partner is dropped: 61 00 62 gives only "a".
  EXPECT_EQ(lunoq::RegBytesText(Bytes({'a', 0, 'b'})), L"a");
  EXPECT_EQ(lunoq::RegBytesText(Bytes({0x31, 0, 0, 0})), L"1");
}

TEST(Registry, DefaultPathFollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv, because the pointer from getenv may no longer be valid afterwards. Later
  // only its being null matters, which tells an unset variable from an empty one.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/tmp/somewhere", 1);
  EXPECT_EQ(Registry::DefaultPath(), "/tmp/somewhere/lunoq/registry");
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
