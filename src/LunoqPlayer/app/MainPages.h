// The main window's pages as the program has them: the file page with the
// group lists of the opened source, the video page with the grid, its
// control bar, the curves and the map, and the log page; and the source
// search that fills them (the folder worker, its messages, the password
// prompt through the application's file check).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "LunoqPlayer/app/RavelleDlg.h"

class CMainPages : public IMainPages {
 public:
  CMainPages();
  ~CMainPages() override;

  CRavelleDlg::Pages Create(CRavelleDlg* main) override;
  void OpenStartupSource(const std::string& files, const std::string& folder) override;
  void OpenFolder(const std::string& folder) override;
  void Destroy() override;
  void ShowSettings() override;
  void ShowAbout() override;
  void ChangePassword() override;
  void OnSettingsSaved() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_p;
};
