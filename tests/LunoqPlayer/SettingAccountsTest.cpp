// The settings store as the settings of the account services: a CSetting
// over a temporary program folder holding the shipped "Player.ini" drives
// the administrator login, the remembered passwords, the proxy password and
// the file associations.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "LunoqPlayer/accounts/AuthPasswordList.h"
#include "LunoqPlayer/accounts/FileAssociation.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/services/Setting.h"
#include "platform/Codepage.h"
#include "platform/ProfileFile.h"
#include "platform/Registry.h"
#include "recplug_common/PasswordBlock.h"

namespace {

using lunoq::test::ProgramFolders;
using lunoq::test::ReadFileBytes;

bool NotAdmin() { return false; }

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
}

class SettingAccountsTest : public ::testing::Test {
 protected:
  SettingAccountsTest() {
    CSetting::SetAdministratorProbe(&NotAdmin);
    folders.root.Write("bin/Player.ini",
                       ReadFileBytes(std::string(LUNOQ_SOURCE_DIR) + "/src/LunoqPlayer/data/Player.ini"));
  }
  ~SettingAccountsTest() override { CSetting::SetAdministratorProbe(nullptr); }

  std::unique_ptr<CSetting> Start() {
    auto s = std::make_unique<CSetting>();
    s->Init("");
    return s;
  }
  std::string UserIni() const { return folders.config + "Player/Player.ini"; }
  std::string AuthzFile() const { return folders.config + "Player/authz.dat"; }

  ProgramFolders folders;
};

TEST_F(SettingAccountsTest, ShippedKeysAreTheDefaults) {
  auto s = Start();
  EXPECT_EQ(s->GetAdminDefaultPassword(), kDefaultAdminPassword);
  EXPECT_EQ(s->GetSavePassword(), 1);
  EXPECT_EQ(s->GetProxyPasswordKey(), kDefaultProxyPasswordKey);
  EXPECT_EQ(s->GetAuthzScrambleKey(), kDefaultAuthzScrambleKey);
  EXPECT_EQ(s->GetAuthzScrambleKey().size(), kAuthScrambleKeyChars);
  // The plug-ins' password-block key ships in the program folder's copy.
  EXPECT_EQ(PasswordBlockKey(), kDefaultPasswordBlockKey);
  EXPECT_EQ(
      lunoq::profile::GetString(kPasswordBlockKeySection, kPasswordBlockKeyName, "", folders.program + "Player.ini"),
      kDefaultPasswordBlockKey);
  // The user's copy of the settings is private to the user.
  EXPECT_EQ(ModeOf(UserIni()), 0600u);
}

TEST_F(SettingAccountsTest, NewSettingsFileOfASetterIsPrivate) {
  std::filesystem::remove(folders.program + "Player.ini");
  auto s = Start();
  ASSERT_FALSE(std::filesystem::exists(UserIni()));
  s->SetMapPort(8080);
  EXPECT_EQ(ModeOf(UserIni()), 0600u);
}

TEST_F(SettingAccountsTest, DefaultAdministratorPasswordLogsInAndMustBeChanged) {
  auto s = Start();
  lunoq::Registry store(folders.root / "registry");
  {
    CUserMgr users(store, s.get(), 1000);
    users.SetSleeper([](uint32_t) {});
    users.SetFailedLoginSink([](const std::string&) {});
    EXPECT_TRUE(users.Login("admin", "731950"));
    EXPECT_TRUE(users.IsPasswordChangeRequired());
  }
  // The default comes from the settings: a changed value replaces it (in a
  // store where the administrator has no account yet).
  lunoq::profile::WriteString("CONFIG", "AdminDefaultPassword", "Other#Default1", UserIni());
  lunoq::Registry fresh(folders.root / "registry2");
  CUserMgr users(fresh, s.get(), 1000);
  users.SetSleeper([](uint32_t) {});
  users.SetFailedLoginSink([](const std::string&) {});
  EXPECT_FALSE(users.Login("admin", "731950"));
  EXPECT_TRUE(users.Login("admin", "Other#Default1"));
  EXPECT_TRUE(users.IsPasswordChangeRequired());
}

TEST_F(SettingAccountsTest, RememberedPasswordsFollowSave) {
  {
    auto s = Start();
    EXPECT_EQ(s->GetAuthPasswordCount(), 0);
    EXPECT_EQ(s->GetAuthPasswords(), nullptr);
    ASSERT_TRUE(s->AddAuthPasswordText("kept-1"));
    ASSERT_TRUE(s->AddAuthPasswordText("kept-1"));
    ASSERT_EQ(s->GetAuthPasswordCount(), 1);
    EXPECT_EQ(s->GetAuthPasswords()[0].count, 2);
    EXPECT_EQ(ModeOf(AuthzFile()), 0600u);
    EXPECT_EQ(ReadFileBytes(AuthzFile()).find("kept-1"), std::string::npos);  // scrambled
  }
  {
    auto s = Start();  // read back at start-up
    ASSERT_EQ(s->GetAuthPasswordCount(), 1);
    EXPECT_STREQ(s->GetAuthPasswords()[0].text, "kept-1");
    EXPECT_EQ(s->GetAuthPasswords()[0].count, 2);

    s->SetSavePassword(0);
    std::string before = ReadFileBytes(AuthzFile());
    ASSERT_TRUE(s->AddAuthPasswordText("run-only"));
    EXPECT_EQ(s->GetAuthPasswordCount(), 2);  // offered for this run
    EXPECT_EQ(s->CopyAuthPasswords().size(), 2u);
    EXPECT_EQ(ReadFileBytes(AuthzFile()), before);  // not written
  }
  {
    auto s = Start();
    EXPECT_EQ(s->GetAuthPasswordCount(), 1);  // gone after a restart
    ASSERT_TRUE(s->ClearAuthPasswords());     // clears even with SAVE 0
    EXPECT_EQ(s->GetAuthPasswordCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(AuthzFile()));
  }
}

TEST_F(SettingAccountsTest, RememberedPasswordsUseTheConfiguredScrambleKey) {
  const std::string key(40, 'k');
  folders.root.Write("home/.config/Player/Player.ini", "[PASSWORD]\nScrambleKey=" + key + "\n");
  {
    auto s = Start();
    EXPECT_EQ(s->GetAuthzScrambleKey(), key);
    ASSERT_TRUE(s->AddAuthPasswordText("abc"));
  }
  // Each text byte is the password byte plus the key byte.
  std::string bytes = ReadFileBytes(AuthzFile());
  ASSERT_EQ(bytes.size(), kAuthRecordBytes);
  const char scrambled[] = {static_cast<char>('a' + 'k'), static_cast<char>('b' + 'k'), static_cast<char>('c' + 'k')};
  EXPECT_EQ(bytes.substr(kAuthRecordHeaderBytes, 3), std::string(scrambled, 3));
  auto s = Start();
  ASSERT_EQ(s->GetAuthPasswordCount(), 1);
  EXPECT_STREQ(s->GetAuthPasswords()[0].text, "abc");
}

TEST_F(SettingAccountsTest, ProxyPasswordRoundTrip) {
  {
    auto s = Start();
    ASSERT_TRUE(s->SetProxyPassword("Pr0xy-pass"));
    std::string stored = lunoq::profile::GetString("MAP", "ProxyPassword", "", UserIni());
    EXPECT_EQ(stored.size(), 32u);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;
    EXPECT_EQ(ReadFileBytes(UserIni()).find("Pr0xy-pass"), std::string::npos);  // never in clear
    EXPECT_EQ(s->GetProxyPassword(), "Pr0xy-pass");

    // Longer than one block: refused, the stored value stays.
    EXPECT_FALSE(s->SetProxyPassword("seventeen-bytes!!"));
    EXPECT_EQ(lunoq::profile::GetString("MAP", "ProxyPassword", "", UserIni()), stored);
  }
  auto s = Start();
  EXPECT_EQ(s->GetProxyPassword(), "Pr0xy-pass");
  // Under another key the stored block no longer reads as the password.
  lunoq::profile::WriteString("MAP", "ProxyPasswordKey", "another-key", UserIni());
  EXPECT_NE(s->GetProxyPassword(), "Pr0xy-pass");
  ASSERT_TRUE(s->SetProxyPassword(""));
  EXPECT_EQ(lunoq::profile::GetString("MAP", "ProxyPassword", "<none>", UserIni()), "");
  EXPECT_EQ(s->GetProxyPassword(), "");
  EXPECT_EQ(ModeOf(UserIni()), 0600u);
}

// A settings file that holds the proxy password is private, even when it
// existed readable before; the user's folder is private too.
TEST_F(SettingAccountsTest, ProxyPasswordMakesAnExistingSettingsFilePrivate) {
  const mode_t old = umask(0022);
  folders.root.Write("home/.config/Player/Player.ini", "[MAP]\nMAP_PORT=8081\n");
  chmod(UserIni().c_str(), 0644);
  auto s = Start();
  EXPECT_EQ(ModeOf(folders.config + "Player"), 0755u);  // existed: left as it was
  ASSERT_TRUE(s->SetProxyPassword("Pr0xy-pass"));
  EXPECT_EQ(ModeOf(UserIni()), 0600u);
  EXPECT_EQ(s->GetProxyPassword(), "Pr0xy-pass");
  EXPECT_EQ(s->GetMapPort(), 8081);
  umask(old);
}

TEST_F(SettingAccountsTest, FoldersMadeForTheUserArePrivate) {
  const mode_t old = umask(0022);
  auto s = Start();
  EXPECT_EQ(ModeOf(s->GetUserDataDir()), 0700u);
  EXPECT_EQ(ModeOf(s->GetTempDir()), 0700u);
  umask(old);
}

// An administrator whose settings live in the program folder: the proxy
// password goes to the administrator's own private copy, never into the
// shipped copy every user reads.
TEST_F(SettingAccountsTest, ProxyPasswordNeverEntersTheProgramFoldersCopy) {
  CSetting::SetAdministratorProbe([] { return true; });
  const std::string shipped = folders.program + "Player.ini";
  chmod(shipped.c_str(), 0644);
  lunoq::profile::WriteString("MAP", "ProxyPassword", "00112233445566778899AABBCCDDEEFF", shipped);
  {
    auto s = Start();
    ASSERT_TRUE(s->IsConfigInAppDir());
    ASSERT_TRUE(s->SetProxyPassword("Pr0xy-pass"));
    EXPECT_EQ(lunoq::profile::GetString("MAP", "ProxyPassword", "<none>", shipped), "<none>");
    EXPECT_EQ(ModeOf(shipped), 0644u);
    EXPECT_EQ(lunoq::profile::GetString("MAP", "ProxyPassword", "", UserIni()).size(), 32u);
    EXPECT_EQ(ModeOf(UserIni()), 0600u);
    EXPECT_EQ(s->GetProxyPassword(), "Pr0xy-pass");
  }
  auto s = Start();
  EXPECT_EQ(s->GetProxyPassword(), "Pr0xy-pass");
}

// The administrator's settings are the program folder's copy, which every
// user reads: each secret found there (left by an earlier version or an
// edit) moves with its value to the administrator's own private copy, the
// shared copy keeps its mode and holds no secret, and new secrets never
// enter it. The remembered passwords still read back with the moved key.
TEST_F(SettingAccountsTest, SecretsLeaveTheProgramFoldersCopy) {
  CSetting::SetAdministratorProbe([] { return true; });
  const std::string shipped = folders.program + "Player.ini";
  const std::string scramble(40, 's');
  struct Secret {
    const char* section;
    const char* key;
    std::string value;
  };
  const Secret secrets[] = {{"MAP", "MAP_KEY", "map-account-key"},
                            {"MAP", "ProxyPasswordKey", "proxy-key-16byte"},
                            {"MAP", "ProxyPassword", "00112233445566778899AABBCCDDEEFF"},
                            {"CONFIG", "AdminDefaultPassword", "Site#Default9"},
                            {"PASSWORD", "ScrambleKey", scramble}};
  for (const Secret& secret : secrets)
    ASSERT_TRUE(lunoq::profile::WriteString(secret.section, secret.key, secret.value.c_str(), shipped));
  chmod(shipped.c_str(), 0644);
  const mode_t old = umask(0022);
  {
    auto s = Start();
    ASSERT_TRUE(s->IsConfigInAppDir());
    for (const Secret& secret : secrets) {
      EXPECT_EQ(lunoq::profile::GetString(secret.section, secret.key, "<none>", shipped), "<none>") << secret.key;
      EXPECT_EQ(lunoq::profile::GetString(secret.section, secret.key, "", UserIni()), secret.value) << secret.key;
    }
    EXPECT_EQ(ModeOf(shipped), 0644u);
    EXPECT_EQ(ModeOf(UserIni()), 0600u);
    EXPECT_EQ(ModeOf(folders.config + "Player"), 0700u);
    EXPECT_EQ(s->GetMapKey(), "map-account-key");
    EXPECT_EQ(s->GetProxyPasswordKey(), "proxy-key-16byte");
    EXPECT_EQ(s->GetAdminDefaultPassword(), "Site#Default9");
    EXPECT_EQ(s->GetAuthzScrambleKey(), scramble);

    s->SetMapKey("another-key");
    ASSERT_TRUE(s->SetProxyPassword("Pr0xy"));
    ASSERT_TRUE(s->AddAuthPasswordText("rec-pass"));
    EXPECT_EQ(ModeOf(AuthzFile()), 0600u);
    s->SetMapPort(8088);  // not a secret: the shared copy keeps it
    EXPECT_EQ(lunoq::profile::GetInt("MAP", "MAP_PORT", 0, shipped), 8088);
  }
  umask(old);
  const std::string text = ReadFileBytes(shipped);
  for (const Secret& secret : secrets)
    EXPECT_EQ(lunoq::profile::GetString(secret.section, secret.key, "<none>", shipped), "<none>") << secret.key;
  for (const std::string value : {"another-key", "Site#Default9", "proxy-key-16byte", scramble.c_str()})
    EXPECT_EQ(text.find(value), std::string::npos) << value;
  EXPECT_EQ(ModeOf(shipped), 0644u);

  auto s = Start();
  EXPECT_EQ(s->GetMapKey(), "another-key");
  EXPECT_EQ(s->GetProxyPassword(), "Pr0xy");
  ASSERT_EQ(s->GetAuthPasswordCount(), 1);
  EXPECT_STREQ(s->GetAuthPasswords()[0].text, "rec-pass");
}

// A user's own copy is the file of their secrets: private from the start,
// whatever mode it had.
TEST_F(SettingAccountsTest, TheUsersCopyIsMadePrivateAtStart) {
  folders.root.Write("home/.config/Player/Player.ini", "[MAP]\nMAP_KEY=user-map-key\n");
  chmod(UserIni().c_str(), 0644);
  auto s = Start();
  EXPECT_EQ(ModeOf(UserIni()), 0600u);
  EXPECT_EQ(s->GetMapKey(), "user-map-key");
}

TEST_F(SettingAccountsTest, AssociationThroughTheSettings) {
  auto s = Start();
  ASSERT_FALSE(s->m_szExePath.empty());
  EXPECT_FALSE(s->IsFileTypeAssociated(".grec"));
  ASSERT_TRUE(s->RegisterFileType(".grec", 1));
  EXPECT_TRUE(s->IsFileTypeAssociated(".GREC"));
  // Another program's view: the same entry is not its association.
  CFileAssociations other("/usr/bin/other");
  EXPECT_FALSE(other.IsFileTypeAssociated(".grec"));

  std::string desktop = folders.data + "applications/Lunoq.grec.desktop";
  EXPECT_EQ(lunoq::profile::GetString("Desktop Entry", "Exec", "", desktop), "\"" + s->m_szExePath + "\" %f");
  EXPECT_EQ(lunoq::profile::GetString("Default Applications", "application/x-lunoq-grec", "",
                                      folders.config + "mimeapps.list"),
            "Lunoq.grec.desktop");

  // The pending list of the settings file is processed once at start-up.
  lunoq::profile::WriteString("SYSTEM", "RELATE_FILE_LIST", ".264;.h264", UserIni());
  auto next = Start();
  EXPECT_TRUE(next->IsFileTypeAssociated(".264"));
  EXPECT_TRUE(next->IsFileTypeAssociated(".h264"));
  EXPECT_EQ(next->GetRelateFileList(), "");

  ASSERT_TRUE(next->SetFileAssociation(".grec", "Lunoq.grec", "", 0));
  EXPECT_FALSE(next->IsFileTypeAssociated(".grec"));
  EXPECT_FALSE(std::filesystem::exists(desktop));
}

}  // namespace
