// The overlay ("filter") settings: a logo picture and a line of text that
// conversions put on their pictures, kept in the [FLITER] keys of
// "Player.ini". Only OK with valid values writes them. The positions stay
// in the settings (hidden edits) and do not reach the engine, which places
// the overlays itself. The engine escapes whatever text and path reach it;
// the checks here are for the user's sake.
#pragma once

#include <string>

#include "LunoqPlayer/skin/DlgPopupBase.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class CCxTextButton;

class DlgVideoSetFliter : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 237;
  static constexpr int kMaxTextChars = 20;
  enum ControlIds {
    kLogoCheck = 1383,
    kLogoPath = 1385,
    kChooseLogo = 1388,
    kLogoX = 1389,
    kLogoY = 1390,
    kTextCheck = 1235,
    kText = 1392,
    kTextX = 1394,
    kTextY = 1396,
  };

  explicit DlgVideoSetFliter(QWidget* parent = nullptr);

  void OnBnClickedChooseLogo();
  void OnOK();

  QCheckBox* LogoCheck() const { return m_pLogoCheck; }
  QLineEdit* LogoPathEdit() const { return m_pLogoPath; }
  QCheckBox* TextCheck() const { return m_pTextCheck; }
  QLineEdit* TextEdit() const { return m_pText; }
  QLineEdit* LogoXEdit() const { return m_pLogoX; }
  const std::string& LogoFolder() const { return m_strLogoFolder; }

 protected:
  int OnCreateClient() override;
  void OnSizeClient(unsigned type, int cx, int cy) override;
  bool OnInitDialog() override;
  void accept() override { OnOK(); }

 private:
  bool UpdateData(bool save);

  int m_bLogo = 0;
  std::string m_strLogoPath;
  int m_nLogoX = 0;
  int m_nLogoY = 0;
  int m_bText = 0;
  std::string m_strText;
  int m_nTextX = 0;
  int m_nTextY = 0;
  std::string m_strLogoFolder = "C:\\";

  QWidget* m_pBody = nullptr;
  QCheckBox* m_pLogoCheck = nullptr;
  QLineEdit* m_pLogoPath = nullptr;
  QLineEdit* m_pLogoX = nullptr;
  QLineEdit* m_pLogoY = nullptr;
  QCheckBox* m_pTextCheck = nullptr;
  QLineEdit* m_pText = nullptr;
  QLineEdit* m_pTextX = nullptr;
  QLineEdit* m_pTextY = nullptr;
};

// The folder a logo chooser starts in: the pictures folder for an empty
// path, else the path up to its last "/" (empty when it has none).
std::string LogoFolderOf(const std::string& logoPath);
