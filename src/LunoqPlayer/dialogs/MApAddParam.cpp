/*
 * Edits four values that belong to the caller, through pointers given to SetTargets before the
 * dialog is initialised. OnCreateClient places the controls, and OnInitDialog fills them and only
 * then starts watching for changes. OnOK checks the port first and writes back through the
 * pointers when m_bChanged is set.
 */
#include "LunoqPlayer/dialogs/MApAddParam.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "LunoqPlayer/dialogs/DlgSettings.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

using lunoq::ui::SetControlId;
using namespace map_param_ids;

CMApAddParam::CMApAddParam(QWidget* parent) : CDlgPopupBase(kTemplateId, parent) {
  setFont(QFont(QStringLiteral("微软雅黑"), 8));
  // Dialog units are measured from the font, so the font has to be set first. OnCreateClient
  // measures from the same font, which keeps the controls in proportion to the window.
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(213), du.Y(121));
}

// The pointers are kept, not owned, and must stay valid until OnOK has run. Any of them may be
// null, since each is tested before use. The address text is copied now, while the other three
// values are read in OnInitDialog.
void CMApAddParam::SetTargets(int* loadMode, std::string* address, int* port, std::string* key) {
  m_pLoadMode = loadMode;
  m_pAddress = address;
  m_pPort = port;
  m_pKey = key;
  if (address) m_strAddress = QString::fromStdString(*address);
}

int CMApAddParam::OnCreateClient() {
  const lunoq::ui::CDialogUnits du(font());
  const std::pair<int, int> labels[] = {{1342, 10659}, {1343, 10663}, {1344, 10664}, {1345, 10665}};
  // Rows start at 24 and are 18 units apart, giving 24, 42, 60 and 78, with each label 2 units
  // lower. The fields below repeat these numbers as literals, so a new spacing must be changed in
  // both places.
  int y = 24;
  for (auto [id, text] : labels) {
    auto* label = new QLabel(LangText(text), this);
    SetControlId(label, id);
    label->setGeometry(du.ToPixels(10, y + 2, 60, 10));
    y += 18;
  }
  m_cmbLoadMode = new CMyComboBox(this);
  SetControlId(m_cmbLoadMode, kLoadMode);
  m_cmbLoadMode->setGeometry(du.ToPixels(75, 24, 125, 13));
  m_editAddress = new QLineEdit(this);
  SetControlId(m_editAddress, kAddress);
  m_editAddress->setGeometry(du.ToPixels(75, 42, 125, 13));
  m_ipAddress = new QLineEdit(this);
  SetControlId(m_ipAddress, kIpAddress);
  m_ipAddress->setGeometry(du.ToPixels(75, 42, 125, 13));
  // Shares its rectangle with the address edit, so it has to stay hidden for that edit to be
  // usable.
  m_ipAddress->hide();
  m_ipAddress->setEnabled(false);
  m_editPort = new QLineEdit(this);
  SetControlId(m_editPort, kPort);
  m_editPort->setGeometry(du.ToPixels(75, 60, 60, 13));
  m_editPort->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_editPort));
  m_editKey = new QLineEdit(this);
  SetControlId(m_editKey, kKey);
  m_editKey->setGeometry(du.ToPixels(75, 78, 125, 13));
  // The key is a secret of the user's map account: never shown in the clear.
  m_editKey->setEchoMode(QLineEdit::Password);
  m_btnOk = new CCxTextButton(this);
  m_btnCancel = new CCxTextButton(this);
  SetControlId(m_btnOk, IDOK);
  SetControlId(m_btnCancel, IDCANCEL);
  m_btnOk->LoadImages();
  m_btnCancel->LoadImages();
  m_btnOk->move(du.X(75), du.Y(98));
  m_btnCancel->move(du.X(140), du.Y(98));
  connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  return 0;
}

bool CMApAddParam::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  setWindowTitle(LangText(10658));
  m_btnOk->SetText(LangText(10001));
  m_btnCancel->SetText(LangText(10003));
  m_cmbLoadMode->addItem(LangText(10666));
  m_cmbLoadMode->addItem(LangText(10667));
  // A null target or any stored mode other than 1 selects the first item.
  m_cmbLoadMode->setCurrentIndex(m_pLoadMode && *m_pLoadMode == 1 ? 1 : 0);
  m_editAddress->setText(m_strAddress);
  m_ipAddress->setText(m_strAddress);
  m_editPort->setText(QString::number(m_pPort ? *m_pPort : 0));
  m_editKey->setText(m_pKey ? QString::fromStdString(*m_pKey) : QString());
  EnableByMode();
  // Connected after the fields are filled, so the initial values do not count as changes. That is
  // also why EnableByMode is called directly above.
  connect(m_cmbLoadMode, &QComboBox::currentIndexChanged, this, [this] { OnLoadModeChanged(); });
  connect(m_editPort, &QLineEdit::textChanged, this, [this] { m_bChanged = true; });
  connect(m_editKey, &QLineEdit::textChanged, this, [this] { m_bChanged = true; });
  connect(m_ipAddress, &QLineEdit::textChanged, this, [this] { m_bChanged = true; });
  m_bChanged = false;
  return true;
}

void CMApAddParam::OnLoadModeChanged() {
  m_bChanged = true;
  EnableByMode();
}

// Index 1 opens the address and port, index 0 the key. Disabled fields keep their text, and OnOK
// writes all four values in either mode.
void CMApAddParam::EnableByMode() {
  const bool server = m_cmbLoadMode->currentIndex() == 1;
  m_editAddress->setEnabled(server);
  m_editPort->setEnabled(server);
  m_editKey->setEnabled(!server);
}

// Accepts 0 to 65535, so 65536 is refused, as is an empty text, for which toInt reports failure.
// The argument is left untouched on failure.
bool CMApAddParam::ReadPort(int& port) const {
  bool ok = false;
  const int value = m_editPort->text().toInt(&ok);
  if (!ok || value < 0 || value > kMaxMapPort) return false;
  port = value;
  return true;
}

void CMApAddParam::OnOK() {
  int port = 0;
  if (!ReadPort(port)) {
    GetLogFile()->WriteLog(kLogError, "CMApAddParam::OnOK: port \"%s\" refused",
                           m_editPort->text().toUtf8().constData());
    lunoq::ui::ShowMessageBox(this, SettingsTextWith(10669, {0, kMaxMapPort}), windowTitle(), MB_OK | MB_ICONWARNING);
    m_editPort->setFocus();
    // Leaves the dialog open with the targets unwritten, so the user can correct the port.
    return;
  }
  // With nothing changed the targets are left alone, yet the dialog still closes as accepted.
  if (m_bChanged) {
    m_nPort = port;
    if (m_pLoadMode) *m_pLoadMode = m_cmbLoadMode->currentIndex();
    if (m_pPort) *m_pPort = m_nPort;
    if (m_pAddress) *m_pAddress = m_editAddress->text().toStdString();
    if (m_pKey) *m_pKey = m_editKey->text().toStdString();
    m_bChanged = false;
  }
  accept();
}
