/*
 * Reads and changes which recording extensions start this program, once as a list with a check box
 * per extension and once as a question. Both dialogs work through IsAssociated and
 * ApplyAssociation, which go to CSetting and judge success by reading the state back.
 * OnCreateClient makes the controls and OnInitDialog fills them, so the group list or the
 * extensions have to be set before that to be shown. In the list dialog m_extensions and the tree
 * rows run in step, and OnOK walks them by one index. No association is changed before OK.
 */
#include "LunoqPlayer/files/DlgFileRelation.h"

#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTreeWidget>

#include "LunoqPlayer/accounts/FileAssociation.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/services/GroupInfo.h"
#include "helper/Lock.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

// Language texts.
enum : int {
  kTextOk = 10001,
  kTextCancel = 10003,
  kTextFileRelationTitle = 10632,
  kTextTypeColumn = 10660,
  kTextNotChanged = 10661,
  kTextRelationTitle = 10701,
  kTextRelationQuestion = 10702,
  kTextAskAgain = 10703,
};
constexpr int kColumnWidth = 280;

// Without a settings object the answer is false, so an extension then counts as not associated.
bool IsAssociated(const std::string& extension) {
  CSetting* settings = CSetting::GetInstance();
  return settings && settings->IsFileTypeAssociated(extension);
}

// Associates or removes this program's association; true when the
// extension then is (or is not) associated as asked.
bool ApplyAssociation(const std::string& extension, bool associate) {
  CSetting* settings = CSetting::GetInstance();
  if (!settings) return false;
  // Only a difference is written. An unchecked extension that belongs to another program already
  // reads as not associated, so no removal is requested for it.
  if (IsAssociated(extension) != associate) settings->RegisterFileType(extension, associate ? 1 : 0);
  return IsAssociated(extension) == associate;
}

QString JoinExtensions(const std::vector<std::string>& extensions) {
  QStringList parts;
  for (const std::string& e : extensions) parts << QString::fromStdString(e);
  return parts.join(", ");
}

void ShowNotChanged(QWidget* parent, const std::vector<std::string>& failed) {
  GetLogFile()->WriteLog(kLogError, "file associations not changed: %s", JoinExtensions(failed).toUtf8().constData());
  lunoq::ui::ShowMessageBox(parent, LangText(kTextNotChanged) + "\n" + JoinExtensions(failed), QString(),
                            MB_OK | MB_ICONWARNING);
}

void PlaceButtons(CCxTextButton* ok, CCxTextButton* cancel) {
  for (CCxTextButton* b : {ok, cancel}) {
    // The position is kept across LoadImages, so the button ends where OnCreateClient put it
    // whatever the images do to its geometry.
    const QPoint at = b->pos();
    b->LoadImages();
    b->move(at);
  }
  ok->SetText(LangText(kTextOk));
  cancel->SetText(LangText(kTextCancel));
}

}  // namespace

std::string RecordingExtensionOf(const std::string& path) {
  static const QRegularExpression kExtension(QStringLiteral("^\\.[A-Za-z0-9]{1,15}$"));
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot in a folder name is no extension: in "/rec.d/clip" the last dot is at 4 and the last
  // slash at 6, so the result is empty.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  const QString extension = QString::fromUtf8(path.substr(dot).c_str());
  if (!kExtension.match(extension).hasMatch()) return {};
  const RecordingFileType* type = CFileAssociations::FindRecordingType(extension.toStdString());
  // The table's spelling is returned, not the path's, which lets FillList find duplicates with a
  // plain string comparison.
  return type ? std::string(type->extension) : std::string();
}

std::vector<std::string> UnassociatedRecordingTypes() {
  std::vector<std::string> out;
  // The question is drawn from the formats with this flag, while FillList uses
  // kFormatAssociationList, so the two dialogs need not name the same extensions.
  for (const RecordingFileType* type : lunoq::RecordingFormatsWith(lunoq::kFormatAssociable)) {
    const std::string extension = type->extension;
    if (!IsAssociated(extension)) out.push_back(extension);
  }
  return out;
}

// ---- CDlgFileRelation --------------------------------------------------------------------------

CDlgFileRelation::CDlgFileRelation(QWidget* parent) : CDlgPopupBase(kTemplateId, parent) {
  // The font comes first because the dialog units, and with them the size, are computed from it.
  setFont(QFont(QStringLiteral("Microsoft YaHei"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(196), du.Y(152));
}

CDlgFileRelation::~CDlgFileRelation() = default;

void CDlgFileRelation::SetGroupList(const std::vector<ST_GroupInfo>* groups, CMutexLock* lock) {
  m_pGroups = groups;
  m_pGroupLock = lock;
}

int CDlgFileRelation::OnCreateClient() {
  const lunoq::ui::CDialogUnits du(font());
  m_pList = new QTreeWidget(this);
  lunoq::ui::SetControlId(m_pList, kIdList);
  m_pList->setGeometry(du.ToPixels(0, 16, 196, 112));
  m_pList->setRootIsDecorated(false);
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pList->setAllColumnsShowFocus(true);
  m_pList->setColumnCount(1);
  m_pOk = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pOk, IDOK);
  m_pOk->setGeometry(du.ToPixels(48, 132, 50, 14));
  m_pCancel = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pCancel, IDCANCEL);
  m_pCancel->setGeometry(du.ToPixels(102, 132, 50, 14));
  for (CCxTextButton* b : {m_pOk, m_pCancel}) b->setAutoDefault(false);
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
  return 0;
}

bool CDlgFileRelation::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  FillList();
  return true;
}

void CDlgFileRelation::AddRow(const std::string& extension) {
  auto* item = new QTreeWidgetItem(m_pList, QStringList(QString::fromStdString(extension)));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(0, IsAssociated(extension) ? Qt::Checked : Qt::Unchecked);
  // Item and extension are appended together; row N of the list has to stay m_extensions[N] for
  // OnOK.
  m_extensions.push_back(extension);
}

void CDlgFileRelation::FillList() {
  setWindowTitle(LangText(kTextFileRelationTitle));
  PlaceButtons(m_pOk, m_pCancel);
  // Both are emptied together, so a repeated FillList starts again with matching rows and
  // extensions.
  m_pList->clear();
  m_extensions.clear();
  m_pList->setHeaderLabels({LangText(kTextTypeColumn)});
  m_pList->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_pList->setColumnWidth(0, kColumnWidth);
  for (const RecordingFileType* type : lunoq::RecordingFormatsWith(lunoq::kFormatAssociationList))
    AddRow(type->extension);
  if (!m_pGroups) return;
  // The first file of every group; its extension once, when it is a
  // recording extension not listed yet.
  std::vector<std::string> firstFiles;
  {
    // The names are copied and the lock is released before any extension is looked up or any
    // association read, so the group vector is blocked only for the copy. The length is bounded by
    // the array, so a name that fills it without a terminator is still read correctly.
    CAutoLock lock(m_pGroupLock);
    for (const ST_GroupInfo& group : *m_pGroups)
      firstFiles.emplace_back(group.item.szFiles[0], strnlen(group.item.szFiles[0], sizeof group.item.szFiles[0]));
  }
  for (const std::string& file : firstFiles) {
    const std::string extension = RecordingExtensionOf(file);
    if (extension.empty()) continue;
    bool listed = false;
    // m_extensions grows with each AddRow, so this also catches repeats among the groups: two
    // groups whose first files share an extension add one row at most.
    for (const std::string& shown : m_extensions) listed = listed || shown == extension;
    if (!listed) AddRow(extension);
  }
}

bool CDlgFileRelation::IsRowChecked(int row) const {
  QTreeWidgetItem* item = m_pList->topLevelItem(row);
  return item && item->checkState(0) == Qt::Checked;
}

void CDlgFileRelation::SetRowChecked(int row, bool checked) {
  if (QTreeWidgetItem* item = m_pList->topLevelItem(row)) item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void CDlgFileRelation::OnOK() {
  std::vector<std::string> failed;
  std::string associated;
  for (size_t row = 0; row < m_extensions.size(); ++row) {
    const std::string& extension = m_extensions[row];
    const bool checked = IsRowChecked(static_cast<int>(row));
    if (!ApplyAssociation(extension, checked)) failed.push_back(extension);
    // The row as it now is.
    const bool now = IsAssociated(extension);
    // The box is set to the real state, not the wanted one. A failed change is thereby undone on
    // screen, and the next OK does not try it again unless the user sets the box again.
    SetRowChecked(static_cast<int>(row), now);
    if (now) associated += extension + ",";
  }
  // Logged before the failures are looked at, so an attempt that partly failed is recorded too,
  // with the extensions associated at that moment, each followed by a comma.
  WriteOperationLog(kOperationSaved, associated);
  if (!failed.empty()) {
    ShowNotChanged(this, failed);
    return;
  }
  done(IDOK);
}

// ---- CDlgRelation ------------------------------------------------------------------------------

CDlgRelation::CDlgRelation(QWidget* parent) : CDlgPopupBase(kTemplateId, parent) {
  setFont(QFont(QStringLiteral("Microsoft YaHei"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(249), du.Y(96));
}

CDlgRelation::~CDlgRelation() = default;

void CDlgRelation::SetExtensions(std::vector<std::string> extensions) {
  m_extensions = std::move(extensions);
  // The flag, not the vector's content, marks the list as given: an empty list set by the caller
  // stays empty and is not replaced by the default.
  m_bExtensionsSet = true;
}

int CDlgRelation::OnCreateClient() {
  const lunoq::ui::CDialogUnits du(font());
  auto* frame = new QFrame(this);
  frame->setGeometry(du.ToPixels(7, 12, 235, 72));
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Plain);
  // A plain box frame is drawn in the palette's WindowText colour, so this is what makes the
  // border grey.
  QPalette framePalette = frame->palette();
  framePalette.setColor(QPalette::WindowText, QColor(192, 192, 192));
  frame->setPalette(framePalette);
  m_pText = new QLabel(this);
  lunoq::ui::SetControlId(m_pText, kIdText);
  m_pText->setGeometry(du.ToPixels(17, 18, 158, 41));
  m_pText->setWordWrap(true);
  m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_pAskAgain = new QCheckBox(this);
  lunoq::ui::SetControlId(m_pAskAgain, kIdAskAgain);
  m_pAskAgain->setGeometry(du.ToPixels(17, 63, 103, 10));
  m_pAskAgain->setChecked(true);  // the value 1 it is built with
  for (QWidget* w : std::initializer_list<QWidget*>{m_pText, m_pAskAgain}) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, Qt::white);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
  }
  m_pOk = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pOk, IDOK);
  m_pOk->setGeometry(du.ToPixels(183, 42, 50, 14));
  m_pCancel = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pCancel, IDCANCEL);
  m_pCancel->setGeometry(du.ToPixels(183, 57, 50, 14));
  for (CCxTextButton* b : {m_pOk, m_pCancel}) b->setAutoDefault(false);
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  return 0;
}

bool CDlgRelation::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  // The default is worked out when the dialog opens, not when it is constructed, so it reflects
  // the associations at that time.
  if (!m_bExtensionsSet) SetExtensions(UnassociatedRecordingTypes());
  setWindowTitle(LangText(kTextRelationTitle));
  m_pText->setText(LangText(kTextRelationQuestion) + "\n" + JoinExtensions(m_extensions));
  m_pAskAgain->setText(LangText(kTextAskAgain));
  PlaceButtons(m_pOk, m_pCancel);
  return true;
}

void CDlgRelation::OnOK() {
  std::vector<std::string> failed;
  for (const std::string& extension : m_extensions)
    if (!ApplyAssociation(extension, true)) failed.push_back(extension);
  // The check box is stored on OK and on Cancel alike, independent of whether the associations
  // took.
  if (CSetting* settings = CSetting::GetInstance()) settings->SetAutoCheck(m_pAskAgain->isChecked() ? 1 : 0);
  // Unlike the list dialog, this one closes after reporting failures; there are no rows to
  // correct.
  if (!failed.empty()) ShowNotChanged(this, failed);
  done(IDOK);
}

void CDlgRelation::OnCancel() {
  if (CSetting* settings = CSetting::GetInstance()) settings->SetAutoCheck(m_pAskAgain->isChecked() ? 1 : 0);
  // Ends with done() because this class's reject() calls OnCancel, and going through it would
  // recurse without end.
  done(IDCANCEL);
}
