// The password change of the user settings panel: its checks and messages,
// the current password, the operation-log entry, a store that refuses the
// change, and the login switch that only the administrator sees and uses.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest/QTest>

#include <filesystem>
#include <memory>

#include "LanguageFixture.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/dialogs/DlgModifyPwd.h"
#include "platform/Registry.h"
#include "LunoqPlayer/ui/MessageBox.h"

namespace {

using lunoq::test::ProgramFolders;
using lunoq::test::ScopedLanguage;

// Runs the password dialog against a registry store, a user manager and a log database that all
// live under one program folder. A test calls Open to log a user in and show the dialog inside a
// panel, Fill to set the three password fields, and then OK by a click or through OnOK. The
// outcome is read from three places: the message numbers collected in boxes, the rows of the
// operation log, and the user manager itself. The message box handler and the database are
// process-wide, so the destructor resets both after each test.
class ModifyPwd : public ::testing::Test {
 protected:
  ModifyPwd() {
    std::filesystem::create_directories(folders.root / "reg");
    store = std::make_unique<lunoq::Registry>(folders.root / "reg/registry");
    users = std::make_unique<CUserMgr>(*store, nullptr, 1000);
    // Any wait the user manager asks for returns at once.
    users->SetSleeper([](uint32_t) {});
    users->AddOrModifyUser("admin", "adminpass");
    users->AddOrModifyUser("driver", "driverpass");
    CSqliteDB::GetInstance()->OpenDBAt(folders.root / "data.db");
    lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
      // The test language renders a text as "T" and its number, so "T20100" is recorded as 20100.
      boxes.push_back(r.text.mid(1).toInt());
      return IDOK;
    });
  }
  // The handler captures this fixture and must go before boxes does. The database is closed here
  // while its folder still exists, since members are destroyed after this body.
  ~ModifyPwd() override {
    lunoq::ui::SetMessageBoxHandler({});
    CSqliteDB::GetInstance()->Close();
  }
  // The panel's dialog for the logged-in user.
  std::unique_ptr<CDlgModifyPwd> Open(const std::string& user) {
    users->SetCurrentUser(user);
    // A Qt parent deletes its children, so a dialog from an earlier Open must be destroyed before
    // this line replaces its panel.
    panel = std::make_unique<QWidget>();
    auto dialog = std::make_unique<CDlgModifyPwd>(panel.get());
    dialog->SetUserName(QString::fromStdString(user));
    dialog->SetMode(1);
    dialog->Create();
    // A child widget counts as visible only once its parent is shown; the isVisible checks depend
    // on this.
    panel->show();
    return dialog;
  }
  static void Fill(CDlgModifyPwd& d, const char* current, const char* password, const char* confirm) {
    d.CurrentEdit()->setText(current);
    d.PasswordEdit()->setText(password);
    d.ConfirmEdit()->setText(confirm);
  }
  // Counts all matching rows in this test's database, so the number adds up over several changes.
  int LoggedChanges(const std::string& name) {
    std::vector<ST_UserLogInfo> rows;
    CSqliteDB::GetInstance()->QueryAllUserLog(rows);
    int n = 0;
    for (const auto& r : rows) n += r.operation == kOperationPasswordChanged && r.description == name;
    return n;
  }

  // Declared first and so destroyed last: the store and the users work on files below it.
  ProgramFolders folders;
  // Each pair is the first and last number of a range of texts.
  ScopedLanguage language{{{10001, 10003}, {10653, 10653}, {11189, 11189}, {20100, 20116}, {20191, 20191}}};
  std::unique_ptr<lunoq::Registry> store;
  std::unique_ptr<CUserMgr> users;
  std::unique_ptr<QWidget> panel;
  std::vector<int> boxes;
};

// All cases share one dialog and one log, so the successful change has to stay last: after it
// "driverpass" is no longer valid and the count stays at 1.
TEST_F(ModifyPwd, ChecksMessagesAndTheLogEntry) {
  const struct {
    const char* what;
    const char* current;
    const char* password;
    const char* confirm;
    int message;
    bool changed;
  } cases[] = {
      {"no current password", "", "newpass", "newpass", 20100, false},
      {"no new password", "driverpass", "", "newpass", 20100, false},
      {"no confirmation", "driverpass", "newpass", "", 20100, false},
      {"confirmation differs in case", "driverpass", "newpass", "NewPass", 20107, false},
      {"wrong current password", "wrong", "newpass", "newpass", 20100, false},
      {"changed", "driverpass", "newpass", "newpass", 20109, true},
  };
  auto dialog = Open("driver");
  EXPECT_FALSE(dialog->UserNameEdit()->isEnabled());
  EXPECT_EQ(dialog->UserNameEdit()->text(), "driver");
  EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->CurrentEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->PasswordEdit()->maxLength(), 16);
  for (const auto& c : cases) {
    boxes.clear();
    Fill(*dialog, c.current, c.password, c.confirm);
    QTest::mouseClick(reinterpret_cast<QWidget*>(dialog->OkButton()), Qt::LeftButton);
    // Comparing the whole list also fails on a second message or on none.
    EXPECT_EQ(boxes, std::vector<int>({c.message})) << c.what;
    EXPECT_EQ(LoggedChanges("driver"), c.changed ? 1 : 0) << c.what;
    EXPECT_TRUE(dialog->isVisible()) << c.what;  // part of the panel: it stays
  }
  EXPECT_TRUE(users->Login("driver", "newpass"));
  EXPECT_FALSE(users->Login("driver", "driverpass"));
  // Cancel empties the typed passwords.
  dialog->reject();
  EXPECT_TRUE(dialog->PasswordEdit()->text().isEmpty());
  EXPECT_TRUE(dialog->ConfirmEdit()->text().isEmpty());
  EXPECT_TRUE(dialog->isVisible());
}

// setText works on a disabled field too, so the refusal has to come from OnOK and not from the
// field's state.
TEST_F(ModifyPwd, AnotherAccountOnlyForTheAdministrator) {
  auto dialog = Open("driver");
  dialog->UserNameEdit()->setText("admin");
  Fill(*dialog, "driverpass", "taken", "taken");
  dialog->OnOK();
  EXPECT_EQ(boxes, std::vector<int>({20100}));
  EXPECT_TRUE(users->Login("admin", "adminpass"));
}

TEST_F(ModifyPwd, AStoreThatRefusesTheChangeIsReported) {
  auto dialog = Open("driver");
  // The store's folder becomes a file: nothing can be written there.
  std::filesystem::rename(folders.root / "reg", folders.root / "reg-moved");
  // With a plain file named "reg", the path reg/registry can no longer be opened or created.
  folders.root.Write("reg", "not a folder");
  Fill(*dialog, "driverpass", "newpass", "newpass");
  dialog->OnOK();
  EXPECT_EQ(boxes, std::vector<int>({20116}));
  // A refused change must leave no log entry.
  EXPECT_EQ(LoggedChanges("driver"), 0);
}

TEST_F(ModifyPwd, TheLoginSwitchIsTheAdministratorsOnly) {
  users->SetAuthenticationEnabled(1);
  {
    auto dialog = Open("driver");
    EXPECT_FALSE(dialog->LoginSwitch()->isVisible());
    // Even a click that reaches the handler changes nothing.
    dialog->LoginSwitch()->setChecked(false);
    dialog->OnLoginSwitch();
    EXPECT_TRUE(users->IsAuthenticationEnabled());
    // This password change is valid, yet the unticked box is not applied for a driver.
    Fill(*dialog, "driverpass", "newpass", "newpass");
    dialog->OnOK();
    EXPECT_TRUE(users->IsAuthenticationEnabled());
  }
  // The block above has already destroyed the driver's dialog, so Open may replace the panel.
  auto dialog = Open("admin");
  ASSERT_TRUE(dialog->LoginSwitch()->isVisible());
  EXPECT_EQ(dialog->LoginSwitch()->text(), "T11189");
  EXPECT_TRUE(dialog->LoginSwitch()->isChecked());
  // Clearing the box switches the login off at once, without OK.
  QTest::mouseClick(dialog->LoginSwitch(), Qt::LeftButton, {}, QPoint(4, dialog->LoginSwitch()->height() / 2));
  EXPECT_FALSE(users->IsAuthenticationEnabled());
  // Ticking it takes effect with the next successful OK only.
  QTest::mouseClick(dialog->LoginSwitch(), Qt::LeftButton, {}, QPoint(4, dialog->LoginSwitch()->height() / 2));
  EXPECT_FALSE(users->IsAuthenticationEnabled());
  // The box is still ticked, but a wrong password makes OK fail and the login stays off. The next
  // OK uses the same tick.
  Fill(*dialog, "wrong", "adminnew", "adminnew");
  dialog->OnOK();
  EXPECT_FALSE(users->IsAuthenticationEnabled());
  Fill(*dialog, "adminpass", "adminnew", "adminnew");
  dialog->OnOK();
  EXPECT_TRUE(users->IsAuthenticationEnabled());
}

}  // namespace
