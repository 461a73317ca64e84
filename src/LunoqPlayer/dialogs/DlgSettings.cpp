/*
 * Runs a settings dialog whose three child panels share one area and are switched by a row of
 * buttons. The constructor takes the environment and sets the size, OnCreateClient makes the bare
 * controls and panels, and OnInitDialog has the panels build themselves and then fills m_panels.
 * That list drives everything afterwards: switching, layout and saving on OK. The panels hold a
 * pointer to the dialog's own m_env, so they depend on the dialog for it. The panel base class
 * makes its controls once, whether asked directly or by being shown.
 */
#include "LunoqPlayer/dialogs/DlgSettings.h"

#include <QLabel>
#include <QPainter>

#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/dialogs/ConfigDlg.h"
#include "LunoqPlayer/dialogs/DlgUserSettings.h"
#include "LunoqPlayer/dialogs/DlgVideoSettings.h"
#include "helper/LogFile.h"
#include "helper/RequiredCalls.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

using lunoq::ui::SetControlId;

// Values go into the leftmost "%d" that is left, so "%d to %d" with {1, 16} becomes "1 to 16". The
// search can start from the beginning each time because an inserted number never contains "%d".
// Surplus values are dropped, and surplus "%d" fields stay in the text.
QString SettingsTextWith(int id, std::initializer_list<int> values) {
  QString text = LangText(id);
  for (int v : values) {
    const int at = text.indexOf(QLatin1String("%d"));
    if (at < 0) break;
    text.replace(at, 2, QString::number(v));
  }
  return text;
}

// ---- panel base ----

CDlgSettingsPanelBase::CDlgSettingsPanelBase(unsigned templateId, QWidget* parent, const CSettingsEnv* env)
    : QWidget(parent), m_nTemplateId(templateId), m_pEnv(env) {
  // OnPaint fills the whole panel white, so Qt need not fill the background first.
  setAutoFillBackground(false);
}

void CDlgSettingsPanelBase::CreatePanel() {
  if (m_bCreated) return;
  // Set before OnInitDialog runs, so a show event raised during the setup cannot build the
  // controls a second time.
  m_bCreated = true;
  OnInitDialog();
}

void CDlgSettingsPanelBase::showEvent(QShowEvent* e) {
  CreatePanel();
  QWidget::showEvent(e);
}

void CDlgSettingsPanelBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(painter);
}

void CDlgSettingsPanelBase::OnPaint(QPainter& painter) { painter.fillRect(rect(), Qt::white); }

// ---- settings dialog ----

namespace {
// Template 188 in dialog units.
constexpr int kTemplateWidth = 386;
constexpr int kTemplateHeight = 324;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 22;
constexpr int kButtonLeft = 16;
constexpr int kButtonTop = 30;
constexpr int kButtonGap = 2;
}  // namespace

CDlgSettings::CDlgSettings(QWidget* parent, CSettingsEnv env)
    : CDlgPopupBase(188, parent), m_env(WithDefaults(std::move(env))) {
  // Lists each callback by name with whether it is set, after WithDefaults has run on the
  // environment. A callback added to the environment that the panels rely on belongs in this list
  // too.
  RequireEveryCall("CDlgSettings", {{"descendants", static_cast<bool>(m_env.descendants)},
                                    {"isPlaying", static_cast<bool>(m_env.isPlaying)},
                                    {"settingsSaved", static_cast<bool>(m_env.settingsSaved)},
                                    {"proxyDialog", static_cast<bool>(m_env.proxyDialog)},
                                    {"fileRelationDialog", static_cast<bool>(m_env.fileRelationDialog)},
                                    {"userManager", static_cast<bool>(m_env.userManager)},
                                    {"filterDialog", static_cast<bool>(m_env.filterDialog)},
                                    {"browseFolder", static_cast<bool>(m_env.browseFolder)},
                                    {"passwordChange", static_cast<bool>(m_env.passwordChange)},
                                    {"timeZoneBiasMinutes", static_cast<bool>(m_env.timeZoneBiasMinutes)}});
  setFont(QFont(QStringLiteral("微软雅黑"), 8));
  // The dialog units are made from the font, so setFont has to come first for the template size to
  // convert with the right font.
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(kTemplateWidth), du.Y(kTemplateHeight));
}

CDlgSettings::~CDlgSettings() = default;

int CDlgSettings::OnCreateClient() {
  m_pOk = new CCxTextButton(this);
  m_pCancel = new CCxTextButton(this);
  SetControlId(m_pOk, settings_ids::kOk);
  SetControlId(m_pCancel, settings_ids::kCancel);
  m_pBtnSystem = new CCxButton(this);
  m_pBtnUser = new CCxButton(this);
  m_pBtnVideo = new CCxButton(this);
  SetControlId(m_pBtnSystem, settings_ids::kSystem);
  SetControlId(m_pBtnUser, settings_ids::kUser);
  SetControlId(m_pBtnVideo, settings_ids::kVideo);
  m_pSeparator = new QLabel(this);
  SetControlId(m_pSeparator, settings_ids::kSeparator);
  m_pSeparator->setAutoFillBackground(true);
  QPalette p = m_pSeparator->palette();
  p.setColor(QPalette::Window, QColor(0x3f, 0x78, 0xc0));
  m_pSeparator->setPalette(p);
  // The panels are only constructed here; their controls wait for CreatePanel in InitPanels. Each
  // keeps the address of m_env, so m_env must not be replaced by a separate copy for the panels.
  m_pConfig = new CConfigDlg(this, &m_env);
  m_pVideo = new CDlgVideoSettings(this, &m_env);
  m_pUser = new CDlgUserSettings(this, &m_env);
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(m_pBtnSystem, &QPushButton::clicked, this, [this] { OnSystem(); });
  connect(m_pBtnUser, &QPushButton::clicked, this, [this] { OnUser(); });
  connect(m_pBtnVideo, &QPushButton::clicked, this, [this] { OnVideo(); });
  return 0;
}

bool CDlgSettings::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  setWindowTitle(LangText(10602));
  InitPanels();
  Relayout();
  m_pOk->LoadImages();
  m_pCancel->LoadImages();
  m_pOk->SetText(LangText(10001));
  m_pCancel->SetText(LangText(10003));
  m_pOk->setDefault(true);
  // Relayout places OK and Cancel by their current width and height, so it runs again once their
  // images and texts are set.
  Relayout();
  return true;
}

void CDlgSettings::InitPanels() {
  const std::string common = ThemePaths().GetCommonFolder();
  const std::string normal = common + "uinbut_terminal_monitor_normal.jpg";
  const std::string over = common + "uinbut_terminal_monitor_over.jpg";
  const std::pair<CCxButton*, int> buttons[] = {{m_pBtnSystem, 63040}, {m_pBtnUser, 63041}, {m_pBtnVideo, 63047}};
  for (auto [button, text] : buttons) {
    button->LoadImages(normal.c_str(), over.c_str(), over.c_str(), normal.c_str());
    button->resize(kButtonWidth, kButtonHeight);
    button->SetText(LangText(text));
  }
  m_pBtnSystem->m_bChecked = 1;
  m_pBtnUser->m_bChecked = 0;
  m_pBtnVideo->m_bChecked = 0;
  for (auto [button, text] : buttons) button->update();

  // A child shown under a dialog that is still hidden gets no show event yet, so CreatePanel is
  // called outright instead of being left to showEvent.
  m_pConfig->CreatePanel();
  m_pConfig->show();
  m_pConfig->SetPanelButton(m_pBtnSystem);
  m_pVideo->CreatePanel();
  m_pVideo->show();
  m_pVideo->SetPanelButton(m_pBtnVideo);
  m_pUser->CreatePanel();
  m_pUser->show();
  m_pUser->SetPanelButton(m_pBtnUser);
  // The order here is the save order in OnOK and also the left-to-right order of the buttons in
  // Relayout. The panel buttons must be set before ShowPanel, which skips a panel without one.
  m_panels = {m_pConfig, m_pVideo, m_pUser};
  ShowPanel(m_pConfig);
}

CDlgSettingsPanelBase* CDlgSettings::CurrentPanel() const {
  // isHidden tells whether the panel itself was hidden, so the answer is right even while the
  // whole dialog is not on screen; isVisible would be false for every panel then. Before
  // InitPanels the list is empty and the result is null.
  for (CDlgSettingsPanelBase* panel : m_panels)
    if (!panel->isHidden()) return panel;
  return nullptr;
}

// Shows one panel and hides the rest in one pass, keeping the checked state of the buttons in
// step. A pointer that is not in m_panels would hide them all.
void CDlgSettings::ShowPanel(CDlgSettingsPanelBase* panel) {
  for (CDlgSettingsPanelBase* p : m_panels) {
    const bool shown = p == panel;
    p->setVisible(shown);
    if (CCxButton* button = p->PanelButton()) {
      button->m_bChecked = shown ? 1 : 0;
      // m_bChecked is a plain field, so the button has to be told to repaint.
      button->update();
    }
  }
}

void CDlgSettings::OnSystem() { ShowPanel(m_pConfig); }
void CDlgSettings::OnUser() { ShowPanel(m_pUser); }
void CDlgSettings::OnVideo() { ShowPanel(m_pVideo); }

void CDlgSettings::OnSizeClient(unsigned, int, int) { Relayout(); }

void CDlgSettings::Relayout() {
  // Size events can arrive before the controls or the panel list exist; InitDialog lays everything
  // out later.
  if (!m_pBtnSystem || m_panels.empty()) return;
  const int w = width();
  const int h = height();
  m_pSeparator->setGeometry(115, 51, w - 16 - 115, 1);
  // The panel starts at 53 and ends 48 pixels above the bottom edge: a dialog 500 high gives a
  // panel 399 high.
  for (CDlgSettingsPanelBase* panel : m_panels) panel->setGeometry(4, 53, w - 8, h - 48 - 53);
  int x = kButtonLeft;
  for (CDlgSettingsPanelBase* panel : m_panels) {
    if (CCxButton* button = panel->PanelButton()) {
      button->setGeometry(x, kButtonTop, kButtonWidth, kButtonHeight);
      button->raise();
    }
    // The step is taken even for a panel without a button, so the slots stay fixed at 16, 118 and
    // 220.
    x += kButtonWidth + kButtonGap;
  }
  // OK and Cancel at the bottom right.
  const int bw = m_pCancel->width();
  const int bh = m_pCancel->height();
  // Centres the buttons vertically between the panels' lower edge and the bottom frame of
  // kBottomHeight.
  const int y = h - 48 + (48 - CDlgPopupBase::kBottomHeight - bh) / 2;
  m_pCancel->move(w - 16 - bw, y);
  // OK stands 12 pixels left of Cancel. With a width of 600 and both buttons 70 wide, Cancel is at
  // 514 and OK at 432.
  m_pOk->move(w - 16 - bw - 12 - m_pOk->width(), y);
}

void CDlgSettings::OnOK() {
  for (CDlgSettingsPanelBase* panel : m_panels) {
    // Saving stops at the first refusal, but panels before it have already written their values:
    // if Video refuses, System stays saved.
    if (!panel->OnSave()) {
      // The panel said why; the dialog stays open on it and nothing is told.
      GetLogFile()->WriteLog(kLogError, "CDlgSettings::OnOK: panel %u refused its values", panel->TemplateId());
      ShowPanel(panel);
      return;
    }
  }
  // Without a main window there is nobody to tell, and the dialog still closes as accepted.
  if (m_env.mainWindow) {
    for (HWND child : m_env.descendants(m_env.mainWindow)) PostMessage(child, WM_SETTINGS_CHANGED, 0, 0);
    PostMessage(m_env.mainWindow, WM_SETTINGS_CHANGED, 0, 0);
  }
  accept();
}
