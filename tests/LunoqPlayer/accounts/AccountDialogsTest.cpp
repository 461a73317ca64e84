// The account dialogs scripted offscreen: the login (wrong, right, cancel,
// the recent-user list and the delay after failures), the user dialog's
// checks, the user list's add, change and delete with their log entries and
// the administrator check at every entry point, and the recording password
// prompt. Message boxes are answered by a handler that records their texts;
// the login and the user list are written as screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <fstream>
#include <memory>
#include <sstream>

#include "LanguageFixture.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/ListCtrl.h"
#include "LunoqPlayer/skin/MRUComboBox.h"
#include "LunoqPlayer/ui/MessageBox.h"

namespace {

using lunoq::test::ProgramFolders;
using lunoq::test::ScopedLanguage;

// Stands in for the system's administrator check, so the result doesn't depend on the account that
// runs the tests.
bool NotAdmin() { return false; }

// A file that can't be opened gives an empty string, so a comparison on its content fails instead
// of the read.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a private program folder with the shipped Player.ini, a registry store, a user manager
// that knows admin with the password adminpass, and a log database. The dialogs reach the settings
// and the database through their singletons, so the constructor prepares those before a test makes
// a dialog and the destructor releases them again. Tests drive the dialogs through their edits and
// handlers, then look at boxes, users and the log.
class AccountDialogs : public ::testing::Test {
 protected:
  AccountDialogs() {
    CSetting::SetAdministratorProbe(&NotAdmin);
    folders.root.Write("bin/Player.ini", ReadAll(std::string(LUNOQ_SOURCE_DIR) + "/src/LunoqPlayer/data/Player.ini"));
    const QString themeBg = QStringLiteral(LUNOQ_PROGRAM_FOLDER "/Theme/login_bg.png");
    QDir().mkpath(QString::fromStdString(folders.program + "Theme"));
    QFile::copy(themeBg, QString::fromStdString(folders.program + "Theme/login_bg.png"));
    // An instance left from earlier would keep its old state, so it is dropped before the new one
    // is initialised.
    CSetting::ReleaseInstance();
    setting = CSetting::GetInstance();
    setting->Init("");
    store = std::make_unique<lunoq::Registry>(folders.root / "registry");
    users = std::make_unique<CUserMgr>(*store, setting, 1000);
    // The wait after failed logins goes through this function; an empty one keeps the tests from
    // really sleeping.
    users->SetSleeper([](uint32_t) {});
    users->AddOrModifyUser("admin", "adminpass");
    CSqliteDB::GetInstance()->OpenDBAt(folders.root / "data.db");
    // The handler takes the place of the modal box: it records the text and returns the prepared
    // answer at once. A test sets answer before the call that asks.
    lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return answer;
    });
  }
  ~AccountDialogs() override {
    // The handler holds a pointer to this fixture, so it has to go before the fixture does.
    lunoq::ui::SetMessageBoxHandler({});
    CSqliteDB::GetInstance()->Close();
    CSetting::ReleaseInstance();
    CSetting::SetAdministratorProbe(nullptr);
  }

  // Reads the database anew on each call, so a test sees entries written since its last check.
  std::vector<std::pair<int, std::string>> LogEntries() {
    std::vector<ST_UserLogInfo> rows;
    CSqliteDB::GetInstance()->QueryAllUserLog(rows);
    std::vector<std::pair<int, std::string>> out;
    for (const auto& r : rows) out.emplace_back(r.operation, r.description);
    return out;
  }
  bool Logged(int operation, const std::string& description) {
    for (const auto& e : LogEntries()) {
      if (e.first == operation && e.second == description) return true;
    }
    return false;
  }
  // The comparison adds 1 for a matching entry and 0 for another.
  int CountLogged(int operation) {
    int n = 0;
    for (const auto& e : LogEntries()) n += e.first == operation;
    return n;
  }
  // Images go to the folder in LUNOQ_BUILD_DIR, or to the current folder if that isn't set.
  static void Save(QWidget& w, const char* name) {
    const QString path = QDir(qEnvironmentVariable("LUNOQ_BUILD_DIR", QDir::currentPath())).filePath(name);
    EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
  }

  // Members are destroyed in reverse order: the user manager goes before the store it was built
  // on, and the temporary folder goes last.
  ProgramFolders folders;
  // Within these id ranges a text reads as T and its number, so tests can tell messages apart
  // without depending on a translation.
  ScopedLanguage language{{{10001, 10003}, {10651, 10685}, {20100, 20193}}};
  // Belongs to the singleton; the fixture only borrows it and releases it through CSetting.
  CSetting* setting = nullptr;
  std::unique_ptr<lunoq::Registry> store;
  std::unique_ptr<CUserMgr> users;
  // Texts of the boxes in the order shown. It grows through a test, so tests clear it before they
  // count a new step.
  std::vector<QString> boxes;
  // Returned by each box until a test changes it; the default accepts.
  int answer = IDOK;
};

TEST_F(AccountDialogs, LoginWrongRightAndTheRecentList) {
  const std::string profile = folders.root / "profile.ini";
  {
    CDlgLogin login;
    login.SetProfilePath(profile);
    login.show();
    EXPECT_EQ(login.windowTitle(), "Lunoq Player");
    EXPECT_EQ(login.NameBox()->count(), 0);
    // Offscreen there may be no focus widget at all, which is accepted here.
    EXPECT_TRUE(login.NameBox()->hasFocus() || !QApplication::focusWidget());
    login.NameBox()->setEditText("admin");
    // Each wrong try shows one box and leaves the dialog open, so four tries give four boxes and
    // no login entry.
    for (int i = 0; i < 4; ++i) {
      login.PasswordEdit()->setText("wrong");
      login.OnOK();
    }
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "T20100");
    EXPECT_TRUE(login.isVisible());
    EXPECT_FALSE(login.DelayLabel()->isHidden());  // after the free failures the wait is shown
    EXPECT_EQ(CountLogged(kOperationLogin), 0);
    EXPECT_TRUE(users->GetCurrentUserName().empty());
    // Typed keys respect the field's length limit, so 200 characters are cut to the maximum.
    QTest::keyClicks(login.PasswordEdit(), QString(200, 'x'));
    EXPECT_EQ(login.PasswordEdit()->text().size(), CDlgLogin::kMaxPasswordChars);
    login.PasswordEdit()->setText("adminpass");
    // Return in the password field has to act like the OK button; the earlier failures don't block
    // a correct password.
    QTest::keyClick(login.PasswordEdit(), Qt::Key_Return);
    EXPECT_EQ(login.result(), QDialog::Accepted);
  }
  EXPECT_EQ(users->GetCurrentUserName(), "admin");
  EXPECT_EQ(CountLogged(kOperationLogin), 1);
  // The profile keeps the user name for the next login, but the password must not appear in it.
  const std::string text = ReadAll(folders.root / "profile.ini");
  EXPECT_NE(text.find("[Player-User]"), std::string::npos);
  EXPECT_NE(text.find("#1=admin"), std::string::npos);
  EXPECT_EQ(text.find("adminpass"), std::string::npos);
  // the next login offers the name and starts in the password
  CDlgLogin again;
  again.SetProfilePath(profile);
  again.show();
  // Lets pending show and focus events run, because the focus is checked right after.
  QApplication::processEvents();
  EXPECT_EQ(again.NameBox()->currentText(), "admin");
  EXPECT_EQ(QApplication::focusWidget(), again.PasswordEdit());
}

// A name outside ASCII logs in, is remembered in the profile file and
// logged with its UTF-8 bytes.
TEST_F(AccountDialogs, NonAsciiNamesLogInAndAreRemembered) {
  // The user manager takes UTF-8 while the edits hold QString, so this name crosses the conversion
  // in both directions: into the login and back out of the profile.
  const std::string name = "M\u00fcller-\u65e5\u672c";
  ASSERT_TRUE(users->AddOrModifyUser(name, "p\u00e4ss"));
  {
    CDlgLogin login;
    login.SetProfilePath(folders.root / "profile.ini");
    login.show();
    login.NameBox()->setEditText(QString::fromStdString(name));
    login.PasswordEdit()->setText(QString::fromUtf8("p\u00e4ss"));
    login.OnOK();
    EXPECT_EQ(login.result(), QDialog::Accepted);
  }
  EXPECT_EQ(users->GetCurrentUserName(), name);
  // The bytes are spelled out to show that the file holds UTF-8 and not a local code page.
  EXPECT_NE(ReadAll(folders.root / "profile.ini").find("#1=M\xc3\xbcller-\xe6\x97\xa5\xe6\x9c\xac"), std::string::npos);
  std::vector<ST_UserLogInfo> rows;
  CSqliteDB::GetInstance()->QueryUserLog(name, kOperationLogin, "", "", rows);
  EXPECT_EQ(rows.size(), 1u);
  CDlgLogin again;
  again.SetProfilePath(folders.root / "profile.ini");
  again.show();
  EXPECT_EQ(again.NameBox()->currentText().toStdString(), name);
}

// The run's exit entry is the application's (one per run, see the start-up tests).
TEST_F(AccountDialogs, LoginCancelWritesNoEntry) {
  CDlgLogin login;
  login.SetProfilePath(folders.root / "profile.ini");
  login.show();
  QTest::keyClick(&login, Qt::Key_Escape);
  EXPECT_EQ(login.result(), QDialog::Rejected);
  EXPECT_TRUE(LogEntries().empty());
}

// The first three rows are refused: no name, no password, two different passwords. The last one is
// accepted and really adds bob, which the rest of the test depends on. Each row shows exactly one
// box, also the successful one.
TEST_F(AccountDialogs, UserDialogChecksItsFields) {
  users->SetCurrentUser("admin");
  const struct {
    const char* name;
    const char* password;
    const char* confirm;
    const char* box;
  } cases[] = {
      {"", "a", "a", "T20100"},
      {"bob", "", "", "T20100"},
      {"bob", "abc", "abd", "T20107"},
      {"bob", "abc", "abc", "T20109"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    boxes.clear();
    CDlgUserInfo dialog;
    dialog.SetMode(CDlgUserInfo::kAdd);
    dialog.show();
    dialog.NameEdit()->setText(c.name);
    dialog.PasswordEdit()->setText(c.password);
    dialog.ConfirmEdit()->setText(c.confirm);
    dialog.OnOK();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.box);
  }
  EXPECT_TRUE(users->Login("bob", "abc"));
  // The 17th character of a name cannot be typed.
  CDlgUserInfo dialog;
  dialog.show();
  // Twenty characters are typed and 16 stay.
  QTest::keyClicks(dialog.NameEdit(), QString(20, 'n'));
  EXPECT_EQ(dialog.NameEdit()->text().size(), 16);
  // Adding over an existing name asks first; No keeps the old password.
  boxes.clear();
  answer = IDNO;
  dialog.NameEdit()->setText("bob");
  dialog.PasswordEdit()->setText("other");
  dialog.ConfirmEdit()->setText("other");
  dialog.OnOK();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "T20192");
  // The old password still works, so No has stopped the change before it was stored.
  EXPECT_TRUE(users->Login("bob", "abc"));
  answer = IDYES;
  // The fields still hold the values from the refused try; only the answer differs, and now the
  // password is replaced.
  dialog.OnOK();
  EXPECT_TRUE(users->Login("bob", "other"));
}

// In modify mode the name is fixed and a third field asks for the current password. Without the
// right one the new password is not stored.
TEST_F(AccountDialogs, ChangingAPasswordAsksForTheCurrentOne) {
  users->SetCurrentUser("admin");
  CDlgUserInfo dialog;
  dialog.SetMode(CDlgUserInfo::kModify);
  dialog.SetUserInfo("admin");
  dialog.show();
  // The field is used through its pointer further down, so the test stops here if this mode
  // doesn't provide it.
  ASSERT_NE(dialog.CurrentEdit(), nullptr);
  EXPECT_FALSE(dialog.NameEdit()->isEnabled());
  EXPECT_EQ(dialog.windowTitle(), "T20105");
  dialog.PasswordEdit()->setText("newpass");
  dialog.ConfirmEdit()->setText("newpass");
  dialog.OnOK();  // no current password
  dialog.CurrentEdit()->setText("guess");
  dialog.OnOK();
  // An empty and a wrong current password give the same message.
  EXPECT_EQ(boxes, (std::vector<QString>{"T20100", "T20100"}));
  EXPECT_EQ(CountLogged(kOperationPasswordChanged), 0);
  dialog.CurrentEdit()->setText("adminpass");
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The dialog itself (the top bar's password change) writes no entry.
  EXPECT_EQ(CountLogged(kOperationPasswordChanged), 0);
  EXPECT_TRUE(users->Login("admin", "newpass"));
  // Changing the own password must not end the session.
  EXPECT_EQ(users->GetCurrentUserName(), "admin");  // still logged in
}

// Runs add, change and delete on one list, so the row numbers depend on the steps before. The list
// is sorted by name, not by time of adding: admin, bob, carol, and dave after the first step.
TEST_F(AccountDialogs, UserListAddsChangesAndDeletes) {
  users->AddOrModifyUser("carol", "pw1");
  users->AddOrModifyUser("bob", "pw2");
  users->SetCurrentUser("admin");
  CDlgUserMgr manager;
  manager.show();
  ASSERT_EQ(manager.List()->GetItemCount(), 3);
  EXPECT_EQ(manager.List()->GetItemText(0, 0), "admin");
  EXPECT_EQ(manager.List()->GetItemText(1, 0), "bob");
  // add
  manager.SetUserInfoRunner([](CDlgUserInfo& d) {
    d.show();
    d.NameEdit()->setText("dave");
    d.PasswordEdit()->setText("pw3");
    d.ConfirmEdit()->setText("pw3");
    d.OnOK();
    return d.result();
  });
  // OK is the list's add command here; it doesn't close the panel.
  manager.OnOK();
  EXPECT_EQ(manager.List()->GetItemCount(), 4);
  EXPECT_TRUE(Logged(kOperationAddUser, "dave"));
  // modify the selected user; the administrator confirms with their own password
  manager.List()->selectRow(1);
  manager.SetUserInfoRunner([](CDlgUserInfo& d) {
    d.show();
    EXPECT_EQ(d.NameEdit()->text(), "bob");
    d.PasswordEdit()->setText("pw9");
    d.ConfirmEdit()->setText("pw9");
    // The current password asked for is that of the logged-in administrator, not bob's old one.
    d.CurrentEdit()->setText("adminpass");
    d.OnOK();
    return d.result();
  });
  manager.OnModifyUser();
  // The list writes this entry itself, after the dialog has reported success; the dialog alone
  // writes none.
  EXPECT_TRUE(Logged(kOperationPasswordChanged, "bob"));
  EXPECT_EQ(CountLogged(kOperationPasswordChanged), 1);
  // This only checks the password. The current user stays admin, which the deletions below need.
  EXPECT_TRUE(users->Login("bob", "pw9"));
  // A change given up writes nothing.
  manager.SetUserInfoRunner([](CDlgUserInfo& d) {
    d.show();
    d.reject();
    return d.result();
  });
  manager.OnModifyUser();
  EXPECT_EQ(CountLogged(kOperationPasswordChanged), 1);
  // delete: the logged-in user is refused without a question
  boxes.clear();
  // Row 0 is admin, the current user.
  manager.List()->selectRow(0);
  manager.OnDeleteUser();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(manager.List()->GetItemCount(), 4);
  manager.List()->selectRow(2);  // carol
  // Cancelling the question keeps carol; the same call with OK then removes her and writes the
  // entry.
  answer = IDCANCEL;
  manager.OnDeleteUser();
  EXPECT_EQ(manager.List()->GetItemCount(), 4);
  answer = IDOK;
  manager.OnDeleteUser();
  EXPECT_EQ(boxes.back(), "T20114");
  EXPECT_EQ(manager.List()->GetItemCount(), 3);
  EXPECT_TRUE(Logged(kOperationDeleteUser, "carol"));
  // nothing selected
  boxes.clear();
  // Without a selection both commands show a message and do nothing else.
  manager.List()->clearSelection();
  manager.OnModifyUser();
  manager.OnDeleteUser();
  EXPECT_EQ(boxes, (std::vector<QString>{"T20108", "T20108"}));
}

TEST_F(AccountDialogs, UserListNamesTheAdministratorBeforeItsFirstLogin) {
  // The built-in administrator is stored by its first login only; the list
  // names it all the same, beside the users added before.
  ASSERT_TRUE(users->DeleteUser("admin"));
  users->AddOrModifyUser("driver", "pw1");
  users->SetCurrentUser("admin");
  CDlgUserMgr manager;
  manager.show();
  // One name comes from the store and one is supplied by the list itself.
  ASSERT_EQ(manager.List()->GetItemCount(), 2);
  EXPECT_EQ(manager.List()->GetItemText(0, 0), "admin");
  EXPECT_EQ(manager.List()->GetItemText(1, 0), "driver");
}

// The check is made twice: on opening the list through either command, and again in each button
// handler, since the panel can also be created directly as it is here.
TEST_F(AccountDialogs, OnlyTheAdministratorOpensTheUserList) {
  users->AddOrModifyUser("bob", "pw2");
  users->SetCurrentUser("bob");
  for (int command : {kCommandUserManager, kCommandConfigUserManager}) {
    boxes.clear();
    EXPECT_EQ(OpenUserManager(nullptr, command), IDCANCEL) << command;
    EXPECT_EQ(boxes, (std::vector<QString>{"T20190"})) << command;
  }
  // the buttons refuse too, whoever shows the panel
  CDlgUserMgr manager;
  // Fails the test if add or change gets as far as opening the user dialog.
  manager.SetUserInfoRunner([](CDlgUserInfo&) {
    ADD_FAILURE() << "the user dialog ran for a user who is not the administrator";
    return 0;
  });
  manager.List()->selectRow(0);
  manager.OnOK();
  manager.OnModifyUser();
  // Should a deletion ask its question after all, it would be confirmed and show up in the counts
  // below.
  answer = IDOK;
  manager.OnDeleteUser();
  EXPECT_EQ(CountLogged(kOperationDeleteUser), 0);
  std::map<std::string, std::string> all;
  users->GetUsers(all);
  // The two are admin from the fixture and bob.
  EXPECT_EQ(all.size(), 2u);
  // the administrator gets the list
  users->SetCurrentUser("admin");
  // The call below blocks until the dialog closes. The timer is set first and fires once events
  // are processed, then finds the open list among the top-level windows and accepts it; without it
  // the test would hang.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<CDlgUserMgr*>(w)) d->accept();
    }
  });
  EXPECT_EQ(OpenUserManager(nullptr, kCommandUserManager), IDOK);
}

// Uses the shipped English texts in place of the T numbers, so the images show real labels.
TEST_F(AccountDialogs, ScreenshotsInEnglish) {
  CLanguage::GetInstance()->SetLanguageFile(std::string(LUNOQ_SOURCE_DIR) + "/src/LunoqPlayer/data/Language/english");
  users->AddOrModifyUser("carol", "pw1");
  users->AddOrModifyUser("bob", "pw2");
  {
    CDlgLogin login;
    login.SetProfilePath(folders.root / "profile.ini");
    login.show();
    login.NameBox()->setEditText("admin");
    login.PasswordEdit()->setText("secret");
    // Shows that the language file was found; otherwise the images would be saved with other
    // texts.
    EXPECT_EQ(login.OkButton()->text(), "OK");
    Save(login, "screenshot-login.png");
  }
  users->SetCurrentUser("admin");
  CDlgUserMgr manager;
  manager.show();
  EXPECT_EQ(manager.List()->GetItemCount(), 3);
  Save(manager, "screenshot-user-manager.png");
  CDlgPassword prompt;
  prompt.SetRecordingText("/media/recorder/20210305/ch1_100000.dat");
  prompt.show();
  Save(prompt, "screenshot-recording-password.png");
}

// Follows the remember box through two prompts. OK stores its state in the settings, the next
// prompt starts from the stored state, and Cancel leaves it alone.
TEST_F(AccountDialogs, RecordingPasswordPrompt) {
  {
    CDlgPassword first;
    first.SetRecordingText("/media/rec/ch1.dat");
    first.show();
    EXPECT_EQ(first.PromptLabel()->text(), "T10651");
    EXPECT_EQ(first.windowTitle(), "T10651");
    EXPECT_TRUE(first.RememberBox()->isChecked());  // the shipped setting
    // An empty password is refused with a message and the prompt stays open for the next try.
    first.OnOK();
    EXPECT_EQ(boxes, (std::vector<QString>{"T10655"}));
    // Nineteen characters are typed and the field keeps the first 16.
    QTest::keyClicks(first.PasswordEdit(), "0123456789abcdefXYZ");
    EXPECT_EQ(first.PasswordEdit()->text(), "0123456789abcdef");
    first.RememberBox()->setChecked(false);
    first.OnOK();
    EXPECT_EQ(first.result(), QDialog::Accepted);
    EXPECT_EQ(first.GetPassword(), "0123456789abcdef");
  }
  EXPECT_EQ(setting->GetSavePassword(), 0);
  // With remembering off the password is still in the settings' list, so it can be used during
  // this run.
  bool found = false;
  for (const auto& e : setting->CopyAuthPasswords()) found |= std::string(e.text) == "0123456789abcdef";
  EXPECT_TRUE(found);
  {
    CDlgPassword retry;
    // The flag selects the other prompt text, T10685 instead of T10651.
    retry.SetAppFlag(1);
    retry.show();
    EXPECT_EQ(retry.PromptLabel()->text(), "T10685");
    // The box is clear because the first prompt stored 0.
    EXPECT_FALSE(retry.RememberBox()->isChecked());
    retry.RememberBox()->setChecked(true);
    retry.reject();
  }
  EXPECT_EQ(setting->GetSavePassword(), 0);  // Cancel changes no setting
}

}  // namespace
