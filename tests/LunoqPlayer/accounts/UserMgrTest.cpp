/*
 * Checks the user accounts: logins, the built-in administrator, the stored forms of passwords, the
 * authentication switch and the slowing down of failed logins. The fixture keeps one registry
 * store in a temporary folder, and each call of Make puts a new CUserMgr on it, much like a
 * restart of the program: only what was stored carries over. Tests plant values with PutRaw, act
 * through a manager, and look at the stored text with StoredText. Failed names and waits are
 * collected in the fixture, so no test really sleeps.
 */
#include "LunoqPlayer/accounts/UserMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "FakeSettings.h"
#include "LunoqPlayer/accounts/PasswordHash.h"
#include "platform/Codepage.h"
#include "support/CommandOutput.h"
#include "support/TempDir.h"

using lunoq::Registry;
using lunoq::RegValue;

namespace {

// The NIST floor keeps these tests quick; one test uses the real count.
constexpr uint32_t kTestIterations = 1000;

class UserMgrTest : public ::testing::Test {
 protected:
  // m_store is built inside m_dir, so m_dir must stay declared before it.
  UserMgrTest() : m_store(m_dir / "registry") {}

  // Both callbacks capture the fixture, so a manager must not be used after the fixture is gone.
  // All managers of one test append to the same two lists.
  std::unique_ptr<CUserMgr> Make() {
    auto mgr = std::make_unique<CUserMgr>(m_store, &m_settings, kTestIterations);
    mgr->SetFailedLoginSink([this](const std::string& name) { m_failedNames.push_back(name); });
    mgr->SetSleeper([this](uint32_t ms) { m_sleeps.push_back(ms); });
    return mgr;
  }

  // The store is wide; names and texts of the tests are UTF-8.
  void PutRaw(const wchar_t* key, const std::string& name, uint32_t type, std::vector<uint8_t> data) {
    ASSERT_TRUE(m_store.SetValue(key, lunoq::Utf8ToWide(name), type, data.data(), data.size()));
  }

  // The marker text keeps a missing value apart from one that is stored but empty.
  std::string StoredText(const std::string& name) {
    RegValue v;
    if (!m_store.GetValue(kUserKey, lunoq::Utf8ToWide(name), &v)) return "<missing>";
    return lunoq::WideToUtf8(lunoq::RegBytesText(v.data));
  }

  lunoq::test::TempDir m_dir;
  Registry m_store;
  FakeSettings m_settings;
  std::vector<std::string> m_failedNames;
  std::vector<uint32_t> m_sleeps;
};

TEST_F(UserMgrTest, NoStoreLetsTheBuiltinAdminInOnceAndDemandsANewPassword) {
  auto mgr = Make();
  std::map<std::string, std::string> users;
  mgr->GetUsers(users);
  EXPECT_TRUE(users.empty());
  // The default password works for the built-in name only, even while no account is stored at all.
  EXPECT_FALSE(mgr->Login("bob", "731950"));
  EXPECT_FALSE(mgr->IsPasswordChangeRequired());

  EXPECT_TRUE(mgr->Login("admin", "731950"));
  EXPECT_TRUE(mgr->IsPasswordChangeRequired());
  EXPECT_EQ(mgr->PasswordChangeUser(), "admin");
  // The administrator is now a stored account in the one-way form.
  EXPECT_TRUE(lunoq::accounts::IsHashedForm(StoredText("admin")));
  EXPECT_EQ(StoredText("admin").find("731950"), std::string::npos);

  // The default password still logs in until it is changed, and keeps demanding a change.
  auto next = Make();
  // The account is stored by now, so this login no longer uses the fallback. The demand for a
  // change still has to follow from the password being the default one.
  EXPECT_TRUE(next->Login("admin", "731950"));
  EXPECT_TRUE(next->IsPasswordChangeRequired());
  // Setting the default password again succeeds but does not count as a change, so the demand
  // stays.
  EXPECT_TRUE(next->AddOrModifyUser("admin", "731950"));
  EXPECT_TRUE(next->IsPasswordChangeRequired());
  EXPECT_TRUE(next->AddOrModifyUser("admin", "n3w-Secret"));
  EXPECT_FALSE(next->IsPasswordChangeRequired());

  auto later = Make();
  EXPECT_FALSE(later->Login("admin", "731950"));
  EXPECT_TRUE(later->Login("admin", "n3w-Secret"));
  EXPECT_FALSE(later->IsPasswordChangeRequired());
}

TEST_F(UserMgrTest, DefaultPasswordComesFromTheSettings) {
  // Set before the manager is made, and the login below must follow it instead of a fixed text.
  m_settings.adminPassword = "other-default";
  auto mgr = Make();
  EXPECT_FALSE(mgr->Login("admin", "731950"));
  EXPECT_TRUE(mgr->Login("admin", "other-default"));
  EXPECT_TRUE(mgr->IsPasswordChangeRequired());
}

TEST_F(UserMgrTest, LoginTable) {
  // The store before the run: admin with its own password, a one-way
  // account and a legacy clear one.
  {
    // Written through a manager of its own, so the one that runs the table knows these accounts
    // only from the store.
    auto setup = Make();
    ASSERT_TRUE(setup->WriteUser("admin", "adminpw"));
    ASSERT_TRUE(setup->WriteUser("alice", "Wonder land"));
  }
  // The last argument leaves out the terminating NUL, and the value is the bare password, as
  // accounts were kept before the one-way form.
  PutRaw(kUserKey, "carol", lunoq::kRegSz, lunoq::RegTextBytes(L"clear-pw", false));

  struct Case {
    const char* name;
    const char* password;
    bool ok;
  } cases[] = {
      {"admin", "731950", false},                                   // a stored admin never falls back to the default
      {"admin", "adminpw", true},     {"Admin", "adminpw", false},  // names are case-sensitive
      {"Admin", "731950", false},                                   // and "Admin" is not the built-in administrator
      {"alice", "Wonder land", true}, {"alice", "wonder land", false},  // so are passwords
      {"alice", "", false},           {"carol", "clear-pw", true},      // legacy clear value
      {"carol", "CLEAR-PW", false},   {"dave", "", false},
  };
  // One manager takes all cases in turn, so the order counts: the correct login of "carol"
  // rewrites her clear value, and the wrong one after it is already checked against the one-way
  // form. Waits earned by the failures are only recorded.
  auto mgr = Make();
  for (const auto& c : cases) EXPECT_EQ(mgr->Login(c.name, c.password), c.ok) << c.name;
  EXPECT_FALSE(mgr->IsAdmin("Admin"));
  EXPECT_TRUE(mgr->IsAdmin("admin"));
  // Asked directly as well, since the fallback for the default password would be the way in for a
  // name in another spelling.
  EXPECT_FALSE(mgr->IsBuiltinAdminLogin("Admin", "731950"));
}

TEST_F(UserMgrTest, LegacyClearPasswordIsRewrittenAtLogin) {
  PutRaw(kUserKey, "carol", lunoq::kRegSz, lunoq::RegTextBytes(L"clear-pw", false));
  {
    auto mgr = Make();
    EXPECT_FALSE(mgr->Login("carol", "wrong"));
    EXPECT_EQ(StoredText("carol"), "clear-pw");  // a failed login rewrites nothing
    EXPECT_TRUE(mgr->Login("carol", "clear-pw"));
  }
  std::string stored = StoredText("carol");
  EXPECT_TRUE(lunoq::accounts::IsHashedForm(stored));
  EXPECT_EQ(stored.find("clear-pw"), std::string::npos);
  // A new manager has only the rewritten value to go by, so a wrong rewrite would lock the account
  // out here.
  auto mgr = Make();
  EXPECT_TRUE(mgr->Login("carol", "clear-pw"));
  EXPECT_FALSE(mgr->Login("carol", "wrong"));
}

TEST_F(UserMgrTest, DeletingTheAdminValueBringsTheDefaultBack) {
  auto mgr = Make();
  ASSERT_TRUE(mgr->AddOrModifyUser("admin", "mine"));
  EXPECT_FALSE(mgr->Login("admin", "731950"));
  // With no stored administrator the fallback applies again, and at once, in the same manager.
  EXPECT_TRUE(mgr->DeleteUser("admin"));
  EXPECT_TRUE(mgr->Login("admin", "731950"));
}

TEST_F(UserMgrTest, ANameDifferingOnlyInCaseLeavesTheOtherAccountAlone) {
  auto mgr = Make();
  ASSERT_TRUE(mgr->AddOrModifyUser("admin", "adminpw"));
  std::string before = StoredText("admin");
  // Refused instead of stored: the change must neither overwrite the existing account nor create a
  // second one beside it. Deleting and reading are just as strict about the spelling.
  EXPECT_FALSE(mgr->AddOrModifyUser("Admin", "takeover"));
  EXPECT_FALSE(mgr->DeleteUser("ADMIN"));
  std::string stored;
  EXPECT_FALSE(mgr->ReadUserPassword("Admin", stored));
  EXPECT_EQ(StoredText("admin"), before);
  EXPECT_TRUE(mgr->Login("admin", "adminpw"));
  EXPECT_FALSE(mgr->Login("Admin", "takeover"));
}

TEST_F(UserMgrTest, ChangedPasswordTakesEffectAtOnce) {
  auto mgr = Make();
  ASSERT_TRUE(mgr->AddOrModifyUser("bob", "first"));
  // The second call replaces the first value, and the manager must not answer from an earlier copy
  // of it.
  ASSERT_TRUE(mgr->AddOrModifyUser("bob", "second"));
  EXPECT_TRUE(mgr->Login("bob", "second"));
  EXPECT_FALSE(mgr->Login("bob", "first"));
}

TEST_F(UserMgrTest, DeleteOfAMissingUserChangesNothing) {
  auto setup = Make();
  ASSERT_TRUE(setup->WriteUser("alice", "pw"));
  auto mgr = Make();
  EXPECT_FALSE(mgr->DeleteUser("bob"));
  std::map<std::string, std::string> users;
  mgr->GetUsers(users);
  // The size is asserted first because begin() of an empty map must not be dereferenced.
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users.begin()->first, "alice");
}

TEST_F(UserMgrTest, PasswordValueReadsBackWithExactlyItsCharacters) {
  PutRaw(kUserKey, "nonul", lunoq::kRegSz, lunoq::RegTextBytes(L"abc", false));
  PutRaw(kUserKey, "withnul", lunoq::kRegSz, lunoq::RegTextBytes(L"abc", true));
  // Two bytes are one stored character, so this value is one character past the limit. It is
  // refused as a whole, not cut, because a shortened password would be a different one.
  PutRaw(kUserKey, "big", lunoq::kRegSz, std::vector<uint8_t>(kMaxPasswordValueBytes + 2, 'a'));
  auto mgr = Make();
  std::string text;
  ASSERT_TRUE(mgr->ReadUserPassword("nonul", text));
  EXPECT_EQ(text, "abc");
  ASSERT_TRUE(mgr->ReadUserPassword("withnul", text));
  EXPECT_EQ(text, "abc");
  EXPECT_FALSE(mgr->ReadUserPassword("big", text));
  EXPECT_FALSE(mgr->ReadUserPassword("missing", text));
  // The account value is written without a terminating NUL.
  ASSERT_TRUE(mgr->WriteUser("eve", "pw"));
  RegValue v;
  ASSERT_TRUE(m_store.GetValue(kUserKey, L"eve", &v));
  EXPECT_EQ(v.type, lunoq::kRegSz);
  // Guards the two index expressions below, which would run before the start of a shorter value.
  ASSERT_GE(v.data.size(), 2u);
  // A terminator would be two zero bytes, one 16-bit character; a single zero byte at the end is
  // normal for ASCII letters.
  EXPECT_FALSE(v.data[v.data.size() - 1] == 0 && v.data[v.data.size() - 2] == 0);
}

// Names and passwords outside ASCII are stored as the wide store always
// held them: an account planted the old way logs in, and one written now
// reads back with the same value name and text.
TEST_F(UserMgrTest, NonAsciiAccountsKeepTheirStoredForm) {
  const std::string name = "M\u00fcller-\u65e5\u672c";
  const std::string password = "\u00c4pfel \u5bc6\u7801";
  // Planted from a wide literal, not converted from the UTF-8 password, so the login also proves
  // that both spellings give the same text.
  PutRaw(kUserKey, name, lunoq::kRegSz, lunoq::RegTextBytes(L"\u00c4pfel \u5bc6\u7801", false));
  {
    auto mgr = Make();
    std::vector<std::string> names;
    mgr->GetUserNames(names);
    EXPECT_EQ(names, std::vector<std::string>{name});
    EXPECT_TRUE(mgr->Login(name, password));  // the clear value is rewritten one-way
  }
  std::vector<RegValue> values;
  ASSERT_TRUE(m_store.EnumValues(kUserKey, &values));
  // Still one value: the rewriting replaced the clear password under the same name and left no
  // copy of it.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, L"M\u00fcller-\u65e5\u672c");
  EXPECT_TRUE(lunoq::accounts::IsHashedForm(StoredText(name)));
  auto mgr = Make();
  EXPECT_TRUE(mgr->Login(name, password));
  EXPECT_FALSE(mgr->Login("Muller-\u65e5\u672c", password));
  ASSERT_TRUE(mgr->DeleteUser(name));
  // The enumeration succeeds although the last account is gone, so an empty result here is not a
  // failed read.
  ASSERT_TRUE(m_store.EnumValues(kUserKey, &values));
  EXPECT_TRUE(values.empty());
}

TEST_F(UserMgrTest, AuthenticationValueTable) {
  // The switch is on when the value has at most 4 bytes and reads as the number 1, lowest byte
  // first; the type does not matter. One byte 01 is therefore on, the text "1" starts with 0x31 =
  // 49 and is off, and six bytes are off although they begin with 01.
  struct Case {
    const char* what;
    bool present;
    uint32_t type;
    std::vector<uint8_t> data;
    bool on;
  } cases[] = {
      {"01 00 00 00 as text type", true, lunoq::kRegSz, {1, 0, 0, 0}, true},
      {"the text \"1\"", true, lunoq::kRegSz, {0x31, 0, 0, 0}, false},
      {"missing", false, 0, {}, false},
      {"00 00 00 00", true, lunoq::kRegSz, {0, 0, 0, 0}, false},
      {"01 00 00 00 as a number", true, lunoq::kRegDword, {1, 0, 0, 0}, true},
      {"one byte 01", true, lunoq::kRegSz, {1}, true},
      {"longer than 4 bytes", true, lunoq::kRegSz, {1, 0, 0, 0, 0, 0}, false},
      {"02 00 00 00", true, lunoq::kRegSz, {2, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    // Clears the value of the case before, without which "missing" would find an old one.
    m_store.DeleteKeyTree(kAuthKey);
    if (c.present) PutRaw(kAuthKey, "Authentication", c.type, c.data);
    auto mgr = Make();
    EXPECT_EQ(mgr->IsAuthenticationEnabled(), c.on) << c.what;
  }

  auto mgr = Make();
  ASSERT_TRUE(mgr->SetAuthenticationEnabled(1));
  RegValue v;
  // Key and value name are spelled out here instead of using the constants, so a changed constant
  // cannot pass unnoticed.
  ASSERT_TRUE(m_store.GetValue(L"Software\\Marvane\\Auth", L"Authentication", &v));
  // The number is written as 4 bytes but under the text type, the first form in the table above.
  EXPECT_EQ(v.type, lunoq::kRegSz);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_TRUE(mgr->IsAuthenticationEnabled());
  ASSERT_TRUE(mgr->SetAuthenticationEnabled(0));
  ASSERT_TRUE(m_store.GetValue(kAuthKey, kAuthValue, &v));
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_FALSE(mgr->IsAuthenticationEnabled());
}

TEST_F(UserMgrTest, FailedLoginsAreReportedAndSlowedDown) {
  auto mgr = Make();
  ASSERT_TRUE(mgr->AddOrModifyUser("alice", "pw"));
  // The first three attempts run without a wait. Attempts 4 to 8 wait 1, 2, 4, 8 and 16 seconds,
  // which makes five entries for eight failures.
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(mgr->Login("alice", "guess"));
  // Three free failures, then a delay that doubles up to its ceiling.
  EXPECT_EQ(m_sleeps, (std::vector<uint32_t>{1000, 2000, 4000, 8000, 16000}));
  EXPECT_EQ(m_failedNames.size(), 8u);
  EXPECT_EQ(m_failedNames[0], "alice");
  EXPECT_EQ(mgr->FailedLoginCount(), 8u);
  // Doubling once more would give 32000, so this shows the ceiling.
  EXPECT_EQ(mgr->NextLoginDelayMs(), 16000u);

  m_sleeps.clear();
  EXPECT_TRUE(mgr->Login("alice", "pw"));  // still waits before the check
  // The wait comes before the password is looked at, so its length does not tell whether the
  // password was right. Success then clears the count.
  EXPECT_EQ(m_sleeps, (std::vector<uint32_t>{16000}));
  EXPECT_EQ(mgr->FailedLoginCount(), 0u);
  EXPECT_EQ(mgr->NextLoginDelayMs(), 0u);
  // An unknown name is reported like a wrong password.
  EXPECT_FALSE(mgr->Login("nobody", "x"));
  EXPECT_EQ(m_failedNames.back(), "nobody");
}

TEST_F(UserMgrTest, MalformedOneWayValuesFailQuickly) {
  // Each value has the one-way prefix but a fault in one place: missing fields, a huge or zero
  // iteration count, a short salt, a digest that is not base64, or one field too many. The huge
  // count has to be refused before the hashing starts, or the test would run for a very long time.
  const char* values[] = {
      "pbkdf2-sha256$",
      "pbkdf2-sha256$999999999$AAAAAAAAAAAAAAAAAAAAAA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
      "pbkdf2-sha256$0$AAAAAAAAAAAAAAAAAAAAAA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
      "pbkdf2-sha256$1000$AAAA$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
      "pbkdf2-sha256$1000$AAAAAAAAAAAAAAAAAAAAAA==$@@@",
      "pbkdf2-sha256$1000$AAAAAAAAAAAAAAAAAAAAAA==$AAAA$AAAA",
  };
  for (const char* value : values) {
    m_store.DeleteKeyTree(kUserKey);
    PutRaw(kUserKey, "x", lunoq::kRegSz, lunoq::RegTextBytes(lunoq::Utf8ToWide(value), false));
    auto mgr = Make();
    // The stored text itself is tried as the password. A value with this prefix that cannot be
    // parsed must not fall back to being compared as a clear password, or this login would
    // succeed.
    EXPECT_FALSE(mgr->Login("x", value)) << value;
    EXPECT_FALSE(mgr->Login("x", "")) << value;
  }
}

TEST_F(UserMgrTest, CurrentUser) {
  auto mgr = Make();
  EXPECT_EQ(mgr->GetCurrentUserName(), "");
  EXPECT_FALSE(mgr->IsCurrentUserAdmin());
  mgr->SetCurrentUser("admin");
  EXPECT_TRUE(mgr->IsCurrentUser("admin"));
  EXPECT_FALSE(mgr->IsCurrentUser("Admin"));
  EXPECT_TRUE(mgr->IsCurrentUserAdmin());
  std::string name;
  mgr->GetBuiltinAdminName(name);
  EXPECT_EQ(name, "admin");
  // Code without a manager at hand finds it this way, so the newest one made has to be the one
  // returned.
  EXPECT_EQ(CUserMgr::GetInstance(), mgr.get());
}

// The stored one-way value, judged by Python's own PBKDF2.
TEST_F(UserMgrTest, OneWayValueMatchesPythonHashlib) {
  // Made directly and not with Make, which would pass the low count. Sink and sleeper are not
  // needed, as the only login here succeeds.
  CUserMgr mgr(m_store, &m_settings);  // the real iteration count
  const std::string password = "p\u00e4ss w\u00f6rd";
  ASSERT_TRUE(mgr.AddOrModifyUser("judge", password));
  std::string stored = StoredText("judge");
  std::vector<std::string> parts;
  size_t start = 0;
  // Adds the text before each "$"; the piece after the last one is added below the loop. The parts
  // are scheme, iteration count, salt and digest.
  for (size_t pos; (pos = stored.find('$', start)) != std::string::npos; start = pos + 1)
    parts.push_back(stored.substr(start, pos - start));
  parts.push_back(stored.substr(start));
  ASSERT_EQ(parts.size(), 4u) << stored;
  EXPECT_EQ(parts[0], "pbkdf2-sha256");
  EXPECT_EQ(parts[1], std::to_string(lunoq::accounts::kDefaultIterations));

  std::string script =
      "import base64,hashlib,sys\n"
      "salt=base64.b64decode(sys.argv[2])\n"
      "print(len(salt), base64.b64encode(hashlib.pbkdf2_hmac('sha256', sys.argv[1].encode('utf-8'), "
      "salt, int(sys.argv[3]))).decode())\n";
  lunoq::test::TempDir dir;
  std::string scriptPath = dir.Write("judge.py", script);
  // The password goes through the shell in single quotes and so must not contain one. The script
  // takes the password, the salt and the count, in that order.
  std::string out =
      lunoq::test::CommandOutput("python3 " + scriptPath + " '" + password + "' '" + parts[2] + "' " + parts[1]);
  // The 16 is the length of the decoded salt, so this checks the salt size as well as the digest.
  EXPECT_EQ(out, "16 " + parts[3] + "\n");
  EXPECT_TRUE(mgr.Login("judge", password));
}

}  // namespace
