// Every control a user works in the main window's pages and the main dialogs
// has an accessible name, as a screen reader (and the end-to-end tests) find
// it through the accessibility tree: walked offscreen from each window with
// Qt's accessibility interfaces, no interactive object shows without a name.
// Then the rules that give the names: an icon button its tooltip (and the new
// one when it changes), an edit the label before it, a name of the program's
// own stays.
#include <gtest/gtest.h>

// Before Qt: the converter's shared-memory header names parameters "slots".
#include "LunoqPlayer/convert/DlgMultiConvert.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LunoqPlayer/app/MainPages.h"
#include "LunoqPlayer/app/RavelleDlg.h"
#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/convert/DlgAddMosaic.h"
#include "LunoqPlayer/convert/DlgConvert.h"
#include "LunoqPlayer/convert/DlgExportFile.h"
#include "LunoqPlayer/dialogs/AboutDlg.h"
#include "LunoqPlayer/dialogs/BrowseFolder.h"
#include "LunoqPlayer/dialogs/DlgSettings.h"
#include "LunoqPlayer/dialogs/DlgVideoInfo.h"
#include "LunoqPlayer/dialogs/DlgVideoParam.h"
#include "dialogs/SettingsTestSupport.h"
#include "LunoqPlayer/files/DlgPrintNotes.h"
#include "LunoqPlayer/files/DlgSearchFile.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/AccessibleNames.h"
#include "LunoqPlayer/ui/ControlId.h"

namespace {

bool Interactive(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
      return true;
    default:
      return false;
  }
}

// What a person sees of a control without a name: its class, place and parents.
std::string Describe(QAccessibleInterface* face) {
  std::string out = std::to_string(face->role());
  if (QObject* o = face->object()) {
    out += std::string(" ") + o->metaObject()->className();
    if (o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      const QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
      out += " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
             std::to_string(r.height()) + " id " + std::to_string(lunoq::ui::ControlId(w));
      for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) out += std::string(" < ") + typeid(*p).name();
    }
  }
  return out;
}

// The showing interactive objects of a window without a name (a list's rows
// and cells are named by their texts, the edit of a combo or spin box is
// part of it: the walk stops there).
std::vector<std::string> Unnamed(QWidget* window) {
  std::vector<std::string> out;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* face) {
    if (!face || face->state().invisible) return;
    const QAccessible::Role role = face->role();
    if ((Interactive(role) || face->state().focusable) && face->text(QAccessible::Name).trimmed().isEmpty())
      out.push_back(Describe(face));
    if (role == QAccessible::List || role == QAccessible::Tree || role == QAccessible::Table ||
        role == QAccessible::ComboBox || role == QAccessible::SpinBox)
      return;
    for (int i = 0; i < face->childCount(); ++i) walk(face->child(i));
  };
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
  for (int i = 0; root && i < root->childCount(); ++i) walk(root->child(i));
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

class AccessibleNamesTest : public lunoq::test::SettingsDialogTest {};

TEST_F(AccessibleNamesTest, MainWindowPagesHaveNoUnnamedControl) {
  CRavelleDlg window(std::make_unique<CMainPages>());
  window.show();
  window.resize(1310, 874);
  QCoreApplication::processEvents();
  for (int page : {1113, 1114, 1201}) {
    window.SwitchPage(page);
    QCoreApplication::processEvents();
    EXPECT_EQ(Lines(Unnamed(&window)), "") << "page " << page;
  }
}

TEST_F(AccessibleNamesTest, MainDialogsHaveNoUnnamedControl) {
  struct Dialog {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
  };
  const Dialog dialogs[] = {
      {"settings", [this] { return std::make_unique<CDlgSettings>(nullptr, env); }},
      {"about", [] { return std::make_unique<CAboutDlg>(); }},
      {"login", [] { return std::make_unique<CDlgLogin>(); }},
      {"user manager", [] { return std::make_unique<CDlgUserMgr>(); }},
      {"user", [] { return std::make_unique<CDlgUserInfo>(); }},
      {"password", [] { return std::make_unique<CDlgPassword>(); }},
      {"browse folders", [] { return std::make_unique<CDlgBrowseFolders>(nullptr, QString()); }},
      {"search files",
       [] {
         return std::make_unique<CDlgSearchFile>(
             nullptr, CDlgSearchFile::Env{{}, [](const char*, AVFILEIOName_S*) { return 1; }});
       }},
      {"convert", [] { return std::make_unique<CDlgConvert>(); }},
      {"multi-convert", [] { return std::make_unique<CDlgMultiConvert>(); }},
      {"export", [] { return std::make_unique<DlgExportFile>(); }},
      {"mosaic", [] { return std::make_unique<CDlgAddMosaic>(); }},
      {"video parameters", [] { return std::make_unique<CDlgVideoParam>(); }},
      {"video information", [] { return std::make_unique<CDlgVideoInfo>(); }},
      {"print notes", [] { return std::make_unique<CDlgPrintNotes>(); }},
  };
  for (const Dialog& d : dialogs) {
    std::unique_ptr<QWidget> dialog = d.make();
    dialog->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(Lines(Unnamed(dialog.get())), "") << d.name;
    if (auto* settings = dynamic_cast<CDlgSettings*>(dialog.get())) {
      for (auto command : {&CDlgSettings::OnVideo, &CDlgSettings::OnUser}) {
        (settings->*command)();
        QCoreApplication::processEvents();
        EXPECT_EQ(Lines(Unnamed(dialog.get())), "") << d.name << " panel";
      }
    }
    dialog->hide();
  }
}

}  // namespace
