// The About box: the program's icon, the line naming the program, its
// platform and its version ("LunoqPlayer_WIN32_8.23.9.15", built from four
// fixed numbers whatever the program file says), the rights notice ending
// with the current year (never before 2020), and OK.
#pragma once

#include <QString>

#include "LunoqPlayer/skin/DlgPopupBase.h"

class CCxTextButton;
class QLabel;

class CAboutDlg : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 180;
  static constexpr int kIdVersion = 1236;
  static constexpr int kIdRights = 1237;
  static constexpr int kIdIcon = 1348;
  static constexpr int kIdLogo = 1340;
  static constexpr int kVersion[4] = {8, 23, 9, 15};
  static constexpr int kFirstNoticeYear = 2020;

  CAboutDlg();
  ~CAboutDlg() override;
  int DoModal() { return exec(); }
  void accept() override { done(1); }
  void reject() override { done(2); }  // Esc and the close button

  static QString VersionLine();
  // The year the notice ends with for a clock's year.
  static int NoticeYear(int clockYear);
  // The notice: the copyright text ("custom.def"'s when it asks for it,
  // else language text 10203), then the years up to NoticeYear.
  static QString RightsNotice(int clockYear);

  QLabel* VersionLabel() const { return m_pVersion; }
  QLabel* RightsLabel() const { return m_pRights; }
  QLabel* IconLabel() const { return m_pIcon; }
  QLabel* LogoLabel() const { return m_pLogo; }
  CCxTextButton* OkButton() const { return m_pOk; }

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;

 private:
  void SetTexts();

  CCxTextButton* m_pOk = nullptr;
  QLabel* m_pIcon = nullptr;
  QLabel* m_pVersion = nullptr;
  QLabel* m_pRights = nullptr;
  QLabel* m_pLogo = nullptr;
};
