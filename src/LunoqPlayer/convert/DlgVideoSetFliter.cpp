/*
 * Lets the user set the logo and text overlays, with members standing between the settings and the
 * controls. OnCreateClient builds the controls, and OnInitDialog then copies the settings into the
 * members and shows them. UpdateData moves values in either direction between members and
 * controls, so code that changes a member must read the controls first or it loses what the user
 * has typed. OnOK reads the controls back, checks the text and hands the members to CSetting.
 */
#include "LunoqPlayer/convert/DlgVideoSetFliter.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>

#include "LunoqPlayer/convert/ConvertDialogCommon.h"
#include "LunoqPlayer/convert/ConvertHost.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

using lunoq::ui::MakeControl;

namespace {

// The edit is hidden but still holds its number, so UpdateData can treat the four positions like
// the other fields. The validator is a child of the edit and goes with it.
QLineEdit* NumberEdit(QWidget* parent, int id) {
  auto* edit = MakeControl<QLineEdit>(parent, id);
  edit->setValidator(new QIntValidator(edit));
  edit->hide();
  return edit;
}

}  // namespace

// Either kind of slash ends the folder, and the result keeps it: "/home/u/a.png" gives "/home/u/",
// while a bare "a.png" gives an empty string.
std::string LogoFolderOf(const std::string& logoPath) {
  if (logoPath.empty()) {
    std::string pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
    // The slash is added so that both branches return a folder ending in a separator; an empty
    // location stays empty rather than turning into the root "/".
    if (!pictures.empty() && pictures.back() != '/') pictures += '/';
    return pictures;
  }
  const size_t slash = logoPath.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : logoPath.substr(0, slash + 1);
}

DlgVideoSetFliter::DlgVideoSetFliter(QWidget* parent) : CDlgPopupBase(kTemplateId, parent) {}

// OnInitDialog and UpdateData use these controls unchecked, so they must be built before either
// runs. Captions are left to OnInitDialog.
int DlgVideoSetFliter::OnCreateClient() {
  m_pBody = new QWidget(this);
  auto* grid = new QGridLayout(m_pBody);
  grid->setContentsMargins(14, 10, 14, 6);
  m_pLogoCheck = MakeControl<QCheckBox>(m_pBody, kLogoCheck);
  grid->addWidget(m_pLogoCheck, 0, 0, 1, 3);
  QLabel* pathLabel = MakeControl<QLabel>(m_pBody, 1384);
  grid->addWidget(pathLabel, 1, 0);
  m_pLogoPath = MakeControl<QLineEdit>(m_pBody, kLogoPath);
  m_pLogoPath->setReadOnly(true);
  grid->addWidget(m_pLogoPath, 1, 1);
  auto* choose = MakeControl<CCxTextButton>(m_pBody, kChooseLogo);
  choose->LoadImages();
  choose->setFixedSize(80, 26);
  grid->addWidget(choose, 1, 2);
  // The position edits are children of the body but join no grid cell, as they are not shown.
  m_pLogoX = NumberEdit(m_pBody, kLogoX);
  m_pLogoY = NumberEdit(m_pBody, kLogoY);
  m_pTextCheck = MakeControl<QCheckBox>(m_pBody, kTextCheck);
  grid->addWidget(m_pTextCheck, 2, 0, 1, 3);
  QLabel* textLabel = MakeControl<QLabel>(m_pBody, 1391);
  grid->addWidget(textLabel, 3, 0);
  m_pText = MakeControl<QLineEdit>(m_pBody, kText);
  grid->addWidget(m_pText, 3, 1, 1, 2);
  m_pTextX = NumberEdit(m_pBody, kTextX);
  m_pTextY = NumberEdit(m_pBody, kTextY);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = MakeControl<CCxTextButton>(m_pBody, 1);
  auto* cancel = MakeControl<CCxTextButton>(m_pBody, 2);
  for (CCxTextButton* b : {ok, cancel}) {
    b->LoadImages();
    b->setFixedSize(80, 26);
    buttons->addWidget(b);
  }
  grid->addLayout(buttons, 4, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  QObject::connect(choose, &QPushButton::clicked, this, [this] { OnBnClickedChooseLogo(); });
  QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  resize(420, 210);
  return 0;
}

// The body leaves one pixel free at the left and right and fills the height between title and
// bottom strip. The check covers a resize that comes before OnCreateClient has made the body.
void DlgVideoSetFliter::OnSizeClient(unsigned, int cx, int cy) {
  if (m_pBody) m_pBody->setGeometry(1, kTitleHeight, cx - 2, cy - kTitleHeight - kBottomHeight);
}

bool DlgVideoSetFliter::OnInitDialog() {
  // Finds the control by its id and sets the caption through the type it turns out to have; an id
  // without a control, or with another type, is passed over silently.
  auto text = [this](int id, int textId) {
    if (QWidget* w = lunoq::ui::GetDlgItem(this, id)) {
      if (auto* b = dynamic_cast<CCxTextButton*>(w)) b->SetText(LangText(textId));
      else if (auto* c = dynamic_cast<QCheckBox*>(w)) c->setText(LangText(textId));
      else if (auto* l = dynamic_cast<QLabel*>(w)) l->setText(LangText(textId));
    }
  };
  text(kLogoCheck, 64041);
  text(1384, 64042);
  text(kChooseLogo, 64043);
  text(kTextCheck, 64046);
  text(1391, 64047);
  text(1, 10001);
  text(2, 10003);
  CSetting* s = CSetting::GetInstance();
  m_bLogo = s->GetEnableLogoFliter();
  m_strLogoPath = s->GetLogoPath();
  m_nLogoX = s->GetLogoXPos();
  m_nLogoY = s->GetLogoYPos();
  m_bText = s->GetEnableTextFliter();
  m_strText = s->GetTextContext();
  m_nTextX = s->GetTextXPos();
  m_nTextY = s->GetTextYPos();
  // The chooser starts beside the current logo, so this has to follow the reading of the logo
  // path.
  m_strLogoFolder = LogoFolderOf(m_strLogoPath);
  UpdateData(false);
  return true;
}

// With save false the members go to the controls; with save true the controls go to the members,
// and false is returned if a position is not an integer.
bool DlgVideoSetFliter::UpdateData(bool save) {
  QLineEdit* numbers[4] = {m_pLogoX, m_pLogoY, m_pTextX, m_pTextY};
  int* values[4] = {&m_nLogoX, &m_nLogoY, &m_nTextX, &m_nTextY};
  if (!save) {
    m_pLogoCheck->setChecked(m_bLogo != 0);
    m_pLogoPath->setText(QString::fromStdString(m_strLogoPath));
    m_pTextCheck->setChecked(m_bText != 0);
    m_pText->setText(QString::fromStdString(m_strText));
    for (int i = 0; i < 4; ++i) numbers[i]->setText(QString::number(*values[i]));
    return true;
  }
  // The numbers are parsed into a local array first, so a failure leaves every member as it was.
  // If the third edit is bad, the first two values are not stored either.
  int read[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    read[i] = numbers[i]->text().trimmed().toInt(&ok);
    if (!ok) {
      lunoq::ui::ShowMessageBox(this, QStringLiteral("Please enter an integer."), QString(), MB_OK);
      numbers[i]->setFocus();
      return false;
    }
  }
  for (int i = 0; i < 4; ++i) *values[i] = read[i];
  m_bLogo = m_pLogoCheck->isChecked() ? 1 : 0;
  m_strLogoPath = m_pLogoPath->text().toStdString();
  m_bText = m_pTextCheck->isChecked() ? 1 : 0;
  m_strText = m_pText->text().toStdString();
  return true;
}

void DlgVideoSetFliter::OnBnClickedChooseLogo() {
  // An empty path means no file was picked, and everything stays unchanged.
  const std::string path = ConvertHost()->ChoosePngFile(this, m_strLogoFolder);
  if (path.empty()) return;
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the file name is tested: "/my_pics/logo.png" passes, "logo_1.png" is refused.
  if (name.find('_') != std::string::npos) {
    lunoq::ui::ShowMessageBox(this, LangText(64050), QString(), MB_OK);
    return;
  }
  m_strLogoFolder = LogoFolderOf(path);
  // Takes in the text and ticks the user has changed since the last read; without it the
  // UpdateData(false) below would put the old values back. The new path is set after this call
  // because the call reads the old one from its edit.
  if (!UpdateData(true)) return;
  m_strLogoPath = path;
  UpdateData(false);
}

void DlgVideoSetFliter::OnOK() {
  if (!UpdateData(true)) return;
  // Characters, as the user counts them.
  if (QString::fromStdString(m_strText).size() > kMaxTextChars) {
    lunoq::ui::ShowMessageBox(this, LangText(64065), QString(), MB_OK);
    return;
  }
  // The text checks apply even when the text overlay is unticked. Searching bytes is enough, since
  // in UTF-8 a colon byte cannot be part of a longer character.
  if (m_strText.find(':') != std::string::npos) {
    lunoq::ui::ShowMessageBox(this, LangText(64051), QString(), MB_OK);
    return;
  }
  CSetting* s = CSetting::GetInstance();
  s->SetEnableLogoFliter(m_bLogo);
  s->SetLogoPath(m_strLogoPath);
  s->SetLogoXPos(m_nLogoX);
  s->SetLogoYPos(m_nLogoY);
  s->SetEnableTextFliter(m_bText);
  s->SetTextContext(m_strText);
  s->SetTextXPos(m_nTextX);
  s->SetTextYPos(m_nTextY);
  if (m_bLogo && m_strLogoPath.empty()) {
    lunoq::ui::ShowMessageBox(this, LangText(64049), QString(), MB_OK);
    return;
  }
  // The base version is named because this class's accept() calls OnOK, and an unqualified call
  // would recurse.
  QDialog::accept();
}
