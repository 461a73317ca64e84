// The proxy dialog over the shipped settings: the type list, what it shows
// of the stored values, its checks (address, port range, password size)
// and what OK writes, read back from Player.ini by a second parser. The
// password is shown hidden, stored only in its protected form and written
// to no file in the clear.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LanguageFixture.h"
#include "ServicesTestSupport.h"
#include "dialogs/DialogTestSupport.h"
#include "LunoqPlayer/dialogs/DlgProxySettings.h"
#include "dialogs/IniReader.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/MessageBox.h"

namespace {

using lunoq::test::ProgramFolders;
using lunoq::test::ScopedLanguage;
using lunoq::test::WhileModal;

// Opens the proxy dialog on settings loaded from a copy of the shipped Player.ini, with a probe
// that reports a user without administrator rights. Submit fills every field, presses OK and tells
// whether the dialog accepted the input. What was stored is then checked through the getters of
// CSetting, through a second parser, and by searching the files for the clear password. CSetting
// is a single shared instance, so the fixture sets the probe and writes the file before it asks
// for a new one, and releases it at the end.
bool NotAdmin() { return false; }

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProxySettings : public ::testing::Test {
 protected:
  ProxySettings() {
    CSetting::SetAdministratorProbe(&NotAdmin);
    // The tests write to this copy, so the file in the source tree stays as it is.
    folders.root.Write("bin/Player.ini", ReadAll(std::string(LUNOQ_SOURCE_DIR) + "/src/LunoqPlayer/data/Player.ini"));
    // Drops an instance left from earlier, so that the next call does not return one with another
    // folder's values.
    CSetting::ReleaseInstance();
    setting = CSetting::GetInstance();
    setting->Init("");
    lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
      // The whole text is kept here, for example "T11258".
      boxes.push_back(r.text);
      return IDOK;
    });
  }
  ~ProxySettings() override {
    lunoq::ui::SetMessageBoxHandler({});
    CSetting::ReleaseInstance();
    CSetting::SetAdministratorProbe(nullptr);
  }
  // Asks the setting which file it uses, so the tests do not assume bin/Player.ini.
  std::string Ini() const { return setting->m_strIniFile; }
  // Fills the dialog, presses OK and returns the result (0: it stayed open).
  int Submit(bool on, int typeIndex, const QString& address, const QString& port, const QString& user,
             const QString& password) {
    CDlgProxySettings dialog;
    return WhileModal([&] { return dialog.DoModal(); },
                      [&](QWidget*) {
                        // A click toggles the box, so it is sent only when the state differs.
                        // Unlike setChecked, it also emits the clicked signal, as a user's click
                        // would.
                        if (dialog.EnableBox()->isChecked() != on) dialog.EnableBox()->click();
                        // This is the row in the list, not the stored value: row 1 is SOCKS5 and
                        // is stored as 2.
                        dialog.TypeList()->setCurrentIndex(typeIndex);
                        dialog.AddressEdit()->setText(address);
                        dialog.PortEdit()->setText(port);
                        dialog.UserEdit()->setText(user);
                        dialog.PasswordEdit()->setText(password);
                        dialog.OnOK();
                        // Refused input leaves the dialog open. Without this reject the modal loop
                        // would not end; its result is not IDOK, so Submit returns 0.
                        if (dialog.isVisible()) dialog.reject();
                      }) == IDOK
               ? IDOK
               : 0;
  }

  // Declared first and so destroyed last, after everything that uses its files.
  ProgramFolders folders;
  ScopedLanguage language{{{10001, 10003}, {11252, 11258}, {11268, 11269}}};
  // Not owned: it points to the shared instance, which ReleaseInstance ends.
  CSetting* setting = nullptr;
  std::vector<QString> boxes;
};

TEST_F(ProxySettings, ShowsTheStoredValuesAndTheTypeList) {
  setting->SetProxyEnable(0);
  setting->SetProxyType(1);  // any value but 2 shows HTTP
  setting->SetProxyPort(3128);
  setting->SetProxyAddr("proxy.example");
  ASSERT_TRUE(setting->SetProxyPassword("s3cret"));
  CDlgProxySettings dialog;
  WhileModal([&] { return dialog.DoModal(); },
             [&](QWidget*) {
               ASSERT_EQ(dialog.TypeList()->count(), 2);
               EXPECT_EQ(dialog.TypeList()->itemText(0), "HTTP");
               EXPECT_EQ(dialog.TypeList()->itemData(0).toInt(), 0);
               EXPECT_EQ(dialog.TypeList()->itemText(1), "SOCKS5");
               EXPECT_EQ(dialog.TypeList()->itemData(1).toInt(), 2);
               // The stored type 1 matches neither row's data (0 and 2), so the first row is
               // selected.
               EXPECT_EQ(dialog.TypeList()->currentIndex(), 0);
               EXPECT_EQ(dialog.PortEdit()->text(), "3128");
               EXPECT_EQ(dialog.AddressEdit()->text(), "proxy.example");
               EXPECT_EQ(dialog.EnableBox()->text(), "T11252");
               // Off: the fields are disabled; on: enabled again.
               EXPECT_FALSE(dialog.AddressEdit()->isEnabled());
               EXPECT_FALSE(dialog.TypeList()->isEnabled());
               // The proxy was stored as off, so this one click turns it on.
               dialog.EnableBox()->click();
               EXPECT_TRUE(dialog.AddressEdit()->isEnabled());
               EXPECT_TRUE(dialog.PasswordEdit()->isEnabled());
               // The password: hidden characters, at most 16.
               EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
               EXPECT_EQ(dialog.PasswordEdit()->text(), "s3cret");
               dialog.PasswordEdit()->clear();
               // Typed keys pass the length limit one by one: of these 19 characters the first 16
               // stay.
               QTest::keyClicks(dialog.PasswordEdit(), "0123456789abcdefXYZ");
               EXPECT_EQ(dialog.PasswordEdit()->text(), "0123456789abcdef");
               // The port takes digits only.
               dialog.PortEdit()->clear();
               // Five keys are sent; "a" and "-" are dropped, which leaves 808.
               QTest::keyClicks(dialog.PortEdit(), "8a0-8");
               EXPECT_EQ(dialog.PortEdit()->text(), "808");
               dialog.reject();
             });
  // Cancel wrote nothing.
  EXPECT_EQ(setting->GetProxyPort(), 3128);
  // The field held other text when the dialog was cancelled, so an unchanged value shows that
  // typing alone stores nothing.
  EXPECT_EQ(setting->GetProxyPassword(), "s3cret");
}

// The accepted ports 1 and 65535 are the two ends of the range; 0 and 65536 lie just outside it,
// and an empty port is refused like 0.
TEST_F(ProxySettings, PortRangeAndEmptyAddressKeepTheDialogOpenAndWriteNothing) {
  setting->SetProxyPort(3128);
  const struct {
    bool on;
    const char* address;
    const char* port;
    int result;
    int message;  // 0: none
  } cases[] = {
      {true, "", "8080", 0, 11258},   {true, "p", "0", 0, 11268},     {true, "p", "", 0, 11268},
      {true, "p", "65536", 0, 11268}, {true, "p", "99999", 0, 11268}, {true, "p", "65535", IDOK, 0},
      {true, "p", "1", IDOK, 0},
  };
  for (const auto& c : cases) {
    boxes.clear();
    // Known values are put back before each case, so a refused one can be shown to have changed
    // neither port nor address.
    setting->SetProxyPort(3128);
    setting->SetProxyAddr("before");
    EXPECT_EQ(Submit(c.on, 0, c.address, c.port, "", ""), c.result) << c.port;
    if (c.message) {
      ASSERT_EQ(boxes.size(), 1u) << c.port;
      EXPECT_EQ(boxes[0], "T" + QString::number(c.message));
      EXPECT_EQ(setting->GetProxyPort(), 3128) << c.port;
      EXPECT_EQ(setting->GetProxyAddr(), "before") << c.port;
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(setting->GetProxyPort(), std::stoi(c.port));
    }
  }
  // Off: the fields are written as they stand, an unusable port excepted.
  EXPECT_EQ(Submit(false, 1, "", "0", "u", ""), IDOK);
  EXPECT_EQ(setting->GetProxyEnable(), 0);
  EXPECT_EQ(setting->GetProxyType(), 2);
  // The 1 comes from the last case of the table: the unusable port 0 was skipped while the other
  // fields were written.
  EXPECT_EQ(setting->GetProxyPort(), 1);
  // An empty address is refused only while the proxy is on.
  EXPECT_EQ(setting->GetProxyAddr(), "");
  EXPECT_EQ(setting->GetProxyUserName(), "u");
}

TEST_F(ProxySettings, OkWritesWhatTheDialogShowedAndThePasswordOnlyProtected) {
  const QString password = QStringLiteral("Pr0xyPassw0rd!");
  ASSERT_EQ(Submit(true, 1, "10.1.2.3", "1080", "driver", password), IDOK);
  // A key missing from the file is missing from the map too, and at() then throws and fails the
  // test.
  const auto ini = lunoq::test::ReadIniWithPython(Ini(), {"MAP/ProxyEnable", "MAP/ProxyType", "MAP/ProxyPort",
                                                          "MAP/ProxyAddr", "MAP/ProxyUserName", "MAP/ProxyPassword"});
  EXPECT_EQ(ini.at("MAP/ProxyEnable"), "1");
  EXPECT_EQ(ini.at("MAP/ProxyType"), "2");
  EXPECT_EQ(ini.at("MAP/ProxyPort"), "1080");
  EXPECT_EQ(ini.at("MAP/ProxyAddr"), "10.1.2.3");
  EXPECT_EQ(ini.at("MAP/ProxyUserName"), "driver");
  const std::string stored = ini.at("MAP/ProxyPassword");
  // 32 hexadecimal digits are 16 bytes, the longest password the dialog accepts; this one has 14.
  EXPECT_EQ(stored.size(), 32u);
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;
  // The protected form can be turned back into the password that was typed.
  EXPECT_EQ(setting->GetProxyPassword(), password.toStdString());
  // No file of the program or the user holds the password in the clear.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.root.Path())) {
    if (!entry.is_regular_file()) continue;
    // Searches the raw bytes of each file, so a copy outside the settings file would be found as
    // well.
    EXPECT_EQ(ReadAll(entry.path()).find(password.toStdString()), std::string::npos) << entry.path();
  }
  // A password the stored form cannot hold (more than 16 bytes) is refused.
  boxes.clear();
  // Six characters pass the field's limit of 16, but in UTF-8 they take 3 bytes each, 18 in all.
  EXPECT_EQ(Submit(true, 0, "p", "80", "", QStringLiteral("密码密码密码")), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "T11269");
  EXPECT_EQ(setting->GetProxyPassword(), password.toStdString());
  // Port 80 was valid, yet it is not stored: the refused password stops the whole write.
  EXPECT_EQ(setting->GetProxyPort(), 1080);
}

}  // namespace
