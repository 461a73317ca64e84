// The settings dialog and the base of its panels. Three panels (system,
// video, user) are children of the dialog, switched by a row of three
// buttons; OK lets each panel save, in the order System, Video, User, then
// posts WM_SETTINGS_CHANGED to every descendant of the main window and to
// the main window itself. A panel that refuses a value keeps the dialog
// open on that panel: nothing further is saved and nothing is posted.
// Cancel runs no panel's save.
#pragma once

#include <QDialog>
#include <QString>

#include <vector>

#include "LunoqPlayer/dialogs/SettingsEnv.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"

class CCxButton;
class CCxTextButton;
class QLabel;
class CConfigDlg;
class CDlgUserSettings;
class CDlgVideoSettings;

// Control ids of the settings dialog.
namespace settings_ids {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kSystem = 1262;
inline constexpr int kUser = 1261;
inline constexpr int kVideo = 1359;
inline constexpr int kSeparator = 1264;
}  // namespace settings_ids

class CDlgSettingsPanelBase : public QWidget {
 public:
  CDlgSettingsPanelBase(unsigned templateId, QWidget* parent, const CSettingsEnv* env);

  unsigned TemplateId() const { return m_nTemplateId; }
  CCxButton* PanelButton() const { return m_pPanelButton; }
  void SetPanelButton(CCxButton* button) { m_pPanelButton = button; }

  // Creates the controls and fills them once; showing the panel does it too.
  void CreatePanel();
  // Writes the panel's values to the settings; false when a value was
  // refused (the panel has said why) and nothing of it was saved.
  virtual bool OnSave() = 0;

 protected:
  // Makes the panel's controls and fills them from the settings.
  virtual bool OnInitDialog() = 0;
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void OnPaint(QPainter& painter);

  const CSettingsEnv& Env() const { return *m_pEnv; }

 private:
  unsigned m_nTemplateId;
  const CSettingsEnv* m_pEnv;
  CCxButton* m_pPanelButton = nullptr;
  bool m_bCreated = false;
};

class CDlgSettings : public CDlgPopupBase {
 public:
  explicit CDlgSettings(QWidget* parent = nullptr, CSettingsEnv env = {});
  ~CDlgSettings() override;

  CConfigDlg* SystemPanel() const { return m_pConfig; }
  CDlgVideoSettings* VideoPanel() const { return m_pVideo; }
  CDlgUserSettings* UserPanel() const { return m_pUser; }
  const std::vector<CDlgSettingsPanelBase*>& Panels() const { return m_panels; }
  CCxButton* SystemButton() const { return m_pBtnSystem; }
  CCxButton* UserButton() const { return m_pBtnUser; }
  CCxButton* VideoButton() const { return m_pBtnVideo; }
  CCxTextButton* OkButton() const { return m_pOk; }
  CCxTextButton* CancelButton() const { return m_pCancel; }
  QLabel* Separator() const { return m_pSeparator; }
  // The panel shown now.
  CDlgSettingsPanelBase* CurrentPanel() const;

  void ShowPanel(CDlgSettingsPanelBase* panel);
  void OnSystem();
  void OnUser();
  void OnVideo();
  void OnOK();

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;
  void OnSizeClient(unsigned type, int cx, int cy) override;

 private:
  void InitPanels();
  void Relayout();

  CSettingsEnv m_env;
  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pCancel = nullptr;
  CCxButton* m_pBtnSystem = nullptr;
  CCxButton* m_pBtnUser = nullptr;
  CCxButton* m_pBtnVideo = nullptr;
  QLabel* m_pSeparator = nullptr;
  CConfigDlg* m_pConfig = nullptr;
  CDlgUserSettings* m_pUser = nullptr;
  CDlgVideoSettings* m_pVideo = nullptr;
  std::vector<CDlgSettingsPanelBase*> m_panels;
};

// Shared by the settings dialogs: the language text of an id (LangText)
// with its "%d" fields filled in order (the text is never used as a format).
QString SettingsTextWith(int id, std::initializer_list<int> values);
