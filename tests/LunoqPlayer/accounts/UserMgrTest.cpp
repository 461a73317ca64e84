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
  UserMgrTest() : m_store(m_dir / "registry") {}

  std::unique_ptr<CUserMgr> Make() {
    auto mgr = std::make_unique<CUserMgr>(m_store, &m_settings, kTestIterations);
    mgr->SetFailedLoginSink([this](const std::wstring& name) { m_failedNames.push_back(name); });
    mgr->SetSleeper([this](uint32_t ms) { m_sleeps.push_back(ms); });
    return mgr;
  }

  void PutRaw(const std::wstring& key, const std::wstring& name, uint32_t type, std::vector<uint8_t> data) {
    ASSERT_TRUE(m_store.SetValue(key, name, type, data.data(), data.size()));
  }

  std::wstring StoredText(const std::wstring& name) {
    RegValue v;
    if (!m_store.GetValue(kUserKey, name, &v)) return L"<missing>";
    return lunoq::RegBytesText(v.data);
  }

  lunoq::test::TempDir m_dir;
  Registry m_store;
  FakeSettings m_settings;
  std::vector<std::wstring> m_failedNames;
  std::vector<uint32_t> m_sleeps;
};

TEST_F(UserMgrTest, NoStoreLetsTheBuiltinAdminInOnceAndDemandsANewPassword) {
  auto mgr = Make();
  std::map<std::wstring, std::wstring> users;
  mgr->GetUsers(users);
  EXPECT_TRUE(users.empty());
  EXPECT_FALSE(mgr->Login(L"bob", L"731950"));
  EXPECT_FALSE(mgr->IsPasswordChangeRequired());

  EXPECT_TRUE(mgr->Login(L"admin", L"731950"));
  EXPECT_TRUE(mgr->IsPasswordChangeRequired());
  EXPECT_EQ(mgr->PasswordChangeUser(), L"admin");
  // The administrator is now a stored account in the one-way form.
  EXPECT_TRUE(lunoq::accounts::IsHashedForm(StoredText(L"admin")));
  EXPECT_EQ(StoredText(L"admin").find(L"731950"), std::wstring::npos);

  // The default password still logs in until it is changed, and keeps demanding a change.
  auto next = Make();
  EXPECT_TRUE(next->Login(L"admin", L"731950"));
  EXPECT_TRUE(next->IsPasswordChangeRequired());
  EXPECT_TRUE(next->AddOrModifyUser(L"admin", L"731950"));
  EXPECT_TRUE(next->IsPasswordChangeRequired());
  EXPECT_TRUE(next->AddOrModifyUser(L"admin", L"n3w-Secret"));
  EXPECT_FALSE(next->IsPasswordChangeRequired());

  auto later = Make();
  EXPECT_FALSE(later->Login(L"admin", L"731950"));
  EXPECT_TRUE(later->Login(L"admin", L"n3w-Secret"));
  EXPECT_FALSE(later->IsPasswordChangeRequired());
}

TEST_F(UserMgrTest, DefaultPasswordComesFromTheSettings) {
  m_settings.adminPassword = L"other-default";
  auto mgr = Make();
  EXPECT_FALSE(mgr->Login(L"admin", L"731950"));
  EXPECT_TRUE(mgr->Login(L"admin", L"other-default"));
  EXPECT_TRUE(mgr->IsPasswordChangeRequired());
}

TEST_F(UserMgrTest, LoginTable) {
  // The store before the run: admin with its own password, a one-way
  // account and a legacy clear one.
  {
    auto setup = Make();
    ASSERT_TRUE(setup->WriteUser(L"admin", L"adminpw"));
    ASSERT_TRUE(setup->WriteUser(L"alice", L"Wonder land"));
  }
  PutRaw(kUserKey, L"carol", lunoq::kRegSz, lunoq::RegTextBytes(L"clear-pw", false));

  struct Case {
    const wchar_t* name;
    const wchar_t* password;
    bool ok;
  } cases[] = {
      {L"admin", L"731950", false},  // a stored admin never falls back to the default
      {L"admin", L"adminpw", true},     {L"Admin", L"adminpw", false},  // names are case-sensitive
      {L"Admin", L"731950", false},                                     // and "Admin" is not the built-in administrator
      {L"alice", L"Wonder land", true}, {L"alice", L"wonder land", false},  // so are passwords
      {L"alice", L"", false},           {L"carol", L"clear-pw", true},      // legacy clear value
      {L"carol", L"CLEAR-PW", false},   {L"dave", L"", false},
  };
  auto mgr = Make();
  for (const auto& c : cases) EXPECT_EQ(mgr->Login(c.name, c.password), c.ok) << lunoq::WideToUtf8(c.name);
  EXPECT_FALSE(mgr->IsAdmin(L"Admin"));
  EXPECT_TRUE(mgr->IsAdmin(L"admin"));
  EXPECT_FALSE(mgr->IsBuiltinAdminLogin(L"Admin", L"731950"));
}

TEST_F(UserMgrTest, LegacyClearPasswordIsRewrittenAtLogin) {
  PutRaw(kUserKey, L"carol", lunoq::kRegSz, lunoq::RegTextBytes(L"clear-pw", false));
  {
    auto mgr = Make();
    EXPECT_FALSE(mgr->Login(L"carol", L"wrong"));
    EXPECT_EQ(StoredText(L"carol"), L"clear-pw");  // a failed login rewrites nothing
    EXPECT_TRUE(mgr->Login(L"carol", L"clear-pw"));
  }
  std::wstring stored = StoredText(L"carol");
  EXPECT_TRUE(lunoq::accounts::IsHashedForm(stored));
  EXPECT_EQ(stored.find(L"clear-pw"), std::wstring::npos);
  auto mgr = Make();
  EXPECT_TRUE(mgr->Login(L"carol", L"clear-pw"));
  EXPECT_FALSE(mgr->Login(L"carol", L"wrong"));
}

TEST_F(UserMgrTest, DeletingTheAdminValueBringsTheDefaultBack) {
  auto mgr = Make();
  ASSERT_TRUE(mgr->AddOrModifyUser(L"admin", L"mine"));
  EXPECT_FALSE(mgr->Login(L"admin", L"731950"));
  EXPECT_TRUE(mgr->DeleteUser(L"admin"));
  EXPECT_TRUE(mgr->Login(L"admin", L"731950"));
}

TEST_F(UserMgrTest, ANameDifferingOnlyInCaseLeavesTheOtherAccountAlone) {
  auto mgr = Make();
  ASSERT_TRUE(mgr->AddOrModifyUser(L"admin", L"adminpw"));
  std::wstring before = StoredText(L"admin");
  EXPECT_FALSE(mgr->AddOrModifyUser(L"Admin", L"takeover"));
  EXPECT_FALSE(mgr->DeleteUser(L"ADMIN"));
  std::wstring stored;
  EXPECT_FALSE(mgr->ReadUserPassword(L"Admin", stored));
  EXPECT_EQ(StoredText(L"admin"), before);
  EXPECT_TRUE(mgr->Login(L"admin", L"adminpw"));
  EXPECT_FALSE(mgr->Login(L"Admin", L"takeover"));
}

TEST_F(UserMgrTest, ChangedPasswordTakesEffectAtOnce) {
  auto mgr = Make();
  ASSERT_TRUE(mgr->AddOrModifyUser(L"bob", L"first"));
  ASSERT_TRUE(mgr->AddOrModifyUser(L"bob", L"second"));
  EXPECT_TRUE(mgr->Login(L"bob", L"second"));
  EXPECT_FALSE(mgr->Login(L"bob", L"first"));
}

TEST_F(UserMgrTest, DeleteOfAMissingUserChangesNothing) {
  auto setup = Make();
  ASSERT_TRUE(setup->WriteUser(L"alice", L"pw"));
  auto mgr = Make();
  EXPECT_FALSE(mgr->DeleteUser(L"bob"));
  std::map<std::wstring, std::wstring> users;
  mgr->GetUsers(users);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users.begin()->first, L"alice");
}

TEST_F(UserMgrTest, PasswordValueReadsBackWithExactlyItsCharacters) {
  PutRaw(kUserKey, L"nonul", lunoq::kRegSz, lunoq::RegTextBytes(L"abc", false));
  PutRaw(kUserKey, L"withnul", lunoq::kRegSz, lunoq::RegTextBytes(L"abc", true));
  PutRaw(kUserKey, L"big", lunoq::kRegSz, std::vector<uint8_t>(kMaxPasswordValueBytes + 2, 'a'));
  auto mgr = Make();
  std::wstring text;
  ASSERT_TRUE(mgr->ReadUserPassword(L"nonul", text));
  EXPECT_EQ(text, L"abc");
  ASSERT_TRUE(mgr->ReadUserPassword(L"withnul", text));
  EXPECT_EQ(text, L"abc");
  EXPECT_FALSE(mgr->ReadUserPassword(L"big", text));
  EXPECT_FALSE(mgr->ReadUserPassword(L"missing", text));
  // The account value is written without a terminating NUL.
  ASSERT_TRUE(mgr->WriteUser(L"eve", L"pw"));
  RegValue v;
  ASSERT_TRUE(m_store.GetValue(kUserKey, L"eve", &v));
  EXPECT_EQ(v.type, lunoq::kRegSz);
  ASSERT_GE(v.data.size(), 2u);
  EXPECT_FALSE(v.data[v.data.size() - 1] == 0 && v.data[v.data.size() - 2] == 0);
}

TEST_F(UserMgrTest, AuthenticationValueTable) {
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
    m_store.DeleteKeyTree(kAuthKey);
    if (c.present) PutRaw(kAuthKey, kAuthValue, c.type, c.data);
    auto mgr = Make();
    EXPECT_EQ(mgr->IsAuthenticationEnabled(), c.on) << c.what;
  }

  auto mgr = Make();
  ASSERT_TRUE(mgr->SetAuthenticationEnabled(1));
  RegValue v;
  ASSERT_TRUE(m_store.GetValue(L"Software\\Marvane\\Auth", L"Authentication", &v));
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
  ASSERT_TRUE(mgr->AddOrModifyUser(L"alice", L"pw"));
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(mgr->Login(L"alice", L"guess"));
  // Three free failures, then a delay that doubles up to its ceiling.
  EXPECT_EQ(m_sleeps, (std::vector<uint32_t>{1000, 2000, 4000, 8000, 16000}));
  EXPECT_EQ(m_failedNames.size(), 8u);
  EXPECT_EQ(m_failedNames[0], L"alice");
  EXPECT_EQ(mgr->FailedLoginCount(), 8u);
  EXPECT_EQ(mgr->NextLoginDelayMs(), 16000u);

  m_sleeps.clear();
  EXPECT_TRUE(mgr->Login(L"alice", L"pw"));  // still waits before the check
  EXPECT_EQ(m_sleeps, (std::vector<uint32_t>{16000}));
  EXPECT_EQ(mgr->FailedLoginCount(), 0u);
  EXPECT_EQ(mgr->NextLoginDelayMs(), 0u);
  EXPECT_FALSE(mgr->Login(L"nobody", L"x"));
  EXPECT_EQ(m_failedNames.back(), L"nobody");
}

TEST_F(UserMgrTest, MalformedOneWayValuesFailQuickly) {
  const wchar_t* values[] = {
      L"pbkdf2-sha256$",
      L"pbkdf2-sha256$999999999$AAAAAAAAAAAAAAAAAAAAAA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
      L"pbkdf2-sha256$0$AAAAAAAAAAAAAAAAAAAAAA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
      L"pbkdf2-sha256$1000$AAAA$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
      L"pbkdf2-sha256$1000$AAAAAAAAAAAAAAAAAAAAAA==$@@@",
      L"pbkdf2-sha256$1000$AAAAAAAAAAAAAAAAAAAAAA==$AAAA$AAAA",
  };
  for (const wchar_t* value : values) {
    m_store.DeleteKeyTree(kUserKey);
    PutRaw(kUserKey, L"x", lunoq::kRegSz, lunoq::RegTextBytes(value, false));
    auto mgr = Make();
    EXPECT_FALSE(mgr->Login(L"x", value)) << lunoq::WideToUtf8(value);
    EXPECT_FALSE(mgr->Login(L"x", L"")) << lunoq::WideToUtf8(value);
  }
}

TEST_F(UserMgrTest, CurrentUser) {
  auto mgr = Make();
  EXPECT_EQ(mgr->GetCurrentUserName(), L"");
  EXPECT_FALSE(mgr->IsCurrentUserAdmin());
  mgr->SetCurrentUser(L"admin");
  EXPECT_TRUE(mgr->IsCurrentUser(L"admin"));
  EXPECT_FALSE(mgr->IsCurrentUser(L"Admin"));
  EXPECT_TRUE(mgr->IsCurrentUserAdmin());
  std::wstring name;
  mgr->GetBuiltinAdminName(name);
  EXPECT_EQ(name, L"admin");
  EXPECT_EQ(CUserMgr::GetInstance(), mgr.get());
}

// The stored one-way value, judged by Python's own PBKDF2.
TEST_F(UserMgrTest, OneWayValueMatchesPythonHashlib) {
  CUserMgr mgr(m_store, &m_settings);  // the real iteration count
  const std::wstring password = L"p\u00e4ss w\u00f6rd";
  ASSERT_TRUE(mgr.AddOrModifyUser(L"judge", password));
  std::string stored = lunoq::WideToUtf8(StoredText(L"judge"));
  std::vector<std::string> parts;
  size_t start = 0;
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
  std::string out = lunoq::test::CommandOutput("python3 " + scriptPath + " '" + lunoq::WideToUtf8(password) + "' '" +
                                               parts[2] + "' " + parts[1]);
  EXPECT_EQ(out, "16 " + parts[3] + "\n");
  EXPECT_TRUE(mgr.Login(L"judge", password));
}

}  // namespace
