/*
 * Asks for folders in two ways: a chooser function held in one process-wide slot, and a lazily
 * filled tree whose picks gather in a list. Items directly under the root have their paths in two
 * maps, and deeper items get theirs by climbing to such an ancestor. Expanding an item fills or
 * refreshes its level, selecting or ticking feeds the list, and OnOK copies the list's texts to
 * m_arrSelected. List entries hold raw addresses of tree items, so the entries must go before
 * their item is deleted. FillRoot has to run before anything that uses m_root.
 */
#include "LunoqPlayer/dialogs/BrowseFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileIconProvider>
#include <QKeyEvent>
#include <QListWidget>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTreeWidget>

#include <algorithm>

#include "helper/LogFile.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

// The slot is a function-local static, so it is built on first use and shared by Browse and
// SetChooser. An empty function in it means the standard dialog.
CBrowseFolder::Chooser& ChooserSlot() {
  static CBrowseFolder::Chooser chooser;
  return chooser;
}

QString ChooseWithDialog(QWidget* owner, const QString& title, const QString& start) {
  return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

constexpr int kPathRole = Qt::UserRole;      // tree items: the file-system path
constexpr int kItemRole = Qt::UserRole + 1;  // list entries: their tree item

// Adds a slash only where the folder lacks one, so "/" and "usr" give "/usr" and not "//usr". An
// empty name yields the folder with a closing slash, which FindItemByPath uses for its prefix
// test.
QString JoinPath(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// An item without a check box has no valid state and counts as not checked.
bool IsChecked(QTreeWidgetItem* item) {
  const QVariant state = item->data(0, Qt::CheckStateRole);
  return state.isValid() && state.toInt() == Qt::Checked;
}

}  // namespace

// ---- CBrowseFolder ----

QString CBrowseFolder::Browse(const QString& initFolder, QWidget* owner) {
  // A null string keeps the folder set earlier in m_strInitFolder, while an empty but non-null one
  // replaces it and so leads to the home folder.
  if (!initFolder.isNull()) m_strInitFolder = initFolder;
  const QFileInfo start(m_strInitFolder);
  // Without a folder to start from the chooser opens at the user's home
  // folder, never at whatever the program's working folder is.
  const QString from = !m_strInitFolder.isEmpty() && start.isDir() ? start.absoluteFilePath() : QDir::homePath();
  const Chooser chooser = ChooserSlot() ? ChooserSlot() : Chooser(&ChooseWithDialog);
  m_strFolder = CDlgBrowseFolders::NormalizePath(chooser(owner, LangText(10101), from));
  // A cleaned path of "." names no particular folder, so it is reported like a cancelled choice,
  // as an empty string.
  if (m_strFolder == QLatin1String(".")) m_strFolder.clear();
  return m_strFolder;
}

// Hands back the old chooser so that a caller can put it back later.
CBrowseFolder::Chooser CBrowseFolder::SetChooser(Chooser chooser) {
  Chooser previous = std::move(ChooserSlot());
  ChooserSlot() = std::move(chooser);
  return previous;
}

// ---- CDlgBrowseFolders ----

CDlgBrowseFolders::CDlgBrowseFolders(QWidget* parent, const QString& initPaths)
    : QDialog(parent), m_strInitPath(initPaths) {
  setSizeGripEnabled(true);
  setFont(QFont(QStringLiteral("Microsoft YaHei"), 8));
  m_font = QApplication::font("QMessageBox");
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(219), du.Y(267));
  setMinimumSize(kMinWidth, kMinHeight);

  m_btnMulti = new QCheckBox(this);
  lunoq::ui::SetControlId(m_btnMulti, kIdMulti);
  // Besides placing the box, this sets the margin of the whole dialog: Layout reads the left edge
  // and the bottom of the box to place the other controls.
  m_btnMulti->setGeometry(du.ToPixels(7, 7, 150, 10));
  m_tree = new QTreeWidget(this);
  lunoq::ui::SetControlId(m_tree, kIdTree);
  m_list = new QListWidget(this);
  lunoq::ui::SetControlId(m_list, kIdList);
  m_tree->setAccessibleName(LangText(10212));
  m_list->setAccessibleName(LangText(10213));
  m_pOk = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pOk, IDOK);
  m_pCancel = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pCancel, IDCANCEL);
  for (CCxTextButton* b : {m_pOk, m_pCancel}) b->LoadImages();
  m_pOk->setDefault(true);

  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
  connect(m_btnMulti, &QCheckBox::clicked, this, [this] { OnMultiSelection(); });
  connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelChanged(); });
  connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { OnItemChanged(item); });
  // Qt also emits this signal when code expands an item, so setExpanded in FindItemByPath goes
  // through OnItemExpanding as well.
  connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnItemExpanding(item); });
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* e) { OnListDoubleClick(e); });
  m_list->installEventFilter(this);
}

CDlgBrowseFolders::~CDlgBrowseFolders() = default;

void CDlgBrowseFolders::showEvent(QShowEvent* e) {
  // The tree is filled on the first show only; a later show keeps the tree, the ticks and the list
  // as they were.
  if (!m_bInitDone) OnInitDialog();
  QDialog::showEvent(e);
}

void CDlgBrowseFolders::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  Layout();
}

bool CDlgBrowseFolders::OnInitDialog() {
  m_bInitDone = true;
  Layout();
  setWindowTitle(LangText(10101));
  m_pOk->SetText(LangText(10001));
  m_pCancel->SetText(LangText(10003));
  m_btnMulti->setText(LangText(10050));
  m_tree->setHeaderHidden(true);
  m_tree->setRootIsDecorated(true);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->setFont(m_font);
  m_tree->setIconSize(QSize(16, 16));
  m_tree->setUniformRowHeights(true);
  setWindowIcon(QFileIconProvider().icon(QFileIconProvider::Folder));
  // The order matters: the initial paths are looked up among the items that FillRoot registers, so
  // with the calls swapped none would be found.
  FillRoot();
  ApplyInitialPath();
  return true;
}

// Works upwards from the bottom edge. With a height of 500 and buttons 30 high, cancelTop is 450,
// the list covers rows 330 to 429 and the tree ends at row 319, which leaves a gap of 10. The "-
// 1" terms are there because a QRect made from two points includes both corners.
void CDlgBrowseFolders::Layout() {
  const QRect r = rect();
  const int m = m_btnMulti->geometry().left();
  const QSize button = m_pCancel->size();
  const int cancelTop = r.height() - 20 - button.height();
  m_pCancel->move(r.width() - m - button.width(), cancelTop);
  m_pOk->setGeometry(m_pCancel->x() - 10 - button.width(), cancelTop, button.width(), button.height());
  m_list->setGeometry(QRect(QPoint(m, cancelTop - 120), QPoint(r.width() - m - 1, cancelTop - 20 - 1)));
  const int treeTop = m_btnMulti->geometry().bottom() + 1 + 10;
  m_tree->setGeometry(QRect(QPoint(m, treeTop), QPoint(r.width() - m - 1, cancelTop - 130 - 1)));
}

// For example, "\media\disk\" becomes "/media/disk". Paths are compared as plain text elsewhere,
// so both sides of a comparison have to pass through here.
QString CDlgBrowseFolders::NormalizePath(QString path) {
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return path.isEmpty() ? path : QDir::cleanPath(path);
}

bool CDlgBrowseFolders::ListSubfolders(const QString& folder, QStringList* names) {
  const QDir dir(folder);
  // On failure *names is left untouched, so callers pass in an empty list.
  if (folder.isEmpty() || !dir.exists() || !dir.isReadable()) return false;
  // No QDir::Hidden: names beginning with "." are left out.
  *names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  return true;
}

QTreeWidgetItem* CDlgBrowseFolders::InsertItem(const QString& path, const QString& name, QTreeWidgetItem* parent,
                                               bool special) {
  GetLogFile()->WriteLog(kLogInfo, "CDlgBrowseFolders::InsertDisplayNameItem(%s, %s, %p, %d)",
                         path.toUtf8().constData(), name.toUtf8().constData(), static_cast<void*>(parent),
                         special ? 1 : 0);
  // The label is the given name, else the last part of the path, else the whole path, as for a
  // path that ends in a slash.
  const QString display = !name.isEmpty()                        ? name
                          : QFileInfo(path).fileName().isEmpty() ? path
                                                                 : QFileInfo(path).fileName();
  if (display.isEmpty()) return nullptr;
  auto* item = new QTreeWidgetItem(QStringList(display));
  item->setData(0, kPathRole, path);
  item->setIcon(0, QFileIconProvider().icon(special ? QFileIconProvider::Drive : QFileIconProvider::Folder));
  if (parent) {
    parent->addChild(item);
  } else {
    m_tree->addTopLevelItem(item);
  }
  // Only special items enter the maps. Their label need not match a path component, so GetItemPath
  // could not rebuild their path from the text.
  if (special) {
    m_mapItemToPath[item] = path;
    m_mapPathToItem[path] = item;
  }
  if (m_btnMulti->isChecked() && parent) item->setCheckState(0, Qt::Unchecked);
  // This must follow the insertion: the path of an ordinary item is found through its parents, and
  // without one it would come out empty.
  SetChildCount(item);
  return item;
}

// Looks one level ahead to decide on the expand arrow without creating child items. The arrow with
// no children under it is also how FindItemByPath recognises a folder that has not been filled
// yet.
void CDlgBrowseFolders::SetChildCount(QTreeWidgetItem* item) {
  QStringList names;
  const bool any = ListSubfolders(GetItemPath(item), &names) && !names.isEmpty();
  item->setChildIndicatorPolicy(any ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
}

// Collects labels while climbing to the nearest mapped ancestor, then appends them in reverse.
// With "/home/u" mapped, item "b" under "a" gathers b, a and gives "/home/u/a/b". The root itself,
// or a null item, gives an empty string.
QString CDlgBrowseFolders::GetItemPath(QTreeWidgetItem* item) const {
  QStringList gathered;
  for (QTreeWidgetItem* at = item; at && at != m_root; at = at->parent()) {
    const auto known = m_mapItemToPath.find(at);
    if (known != m_mapItemToPath.end()) {
      QString path = known->second;
      for (auto part = gathered.rbegin(); part != gathered.rend(); ++part) path = JoinPath(path, *part);
      return path;
    }
    gathered.push_back(at->text(0));
  }
  return QString();
}

void CDlgBrowseFolders::FillRoot() {
  m_root = new QTreeWidgetItem(QStringList(QStringLiteral("Computer")));
  m_root->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Computer));
  m_tree->addTopLevelItem(m_root);
  const QString home = NormalizePath(QDir::homePath());
  const QString desktop = NormalizePath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  // The desktop gets no item of its own when it is the same folder as the home folder, which would
  // otherwise appear twice.
  if (!desktop.isEmpty() && desktop != home && QFileInfo(desktop).isDir()) InsertItem(desktop, QString(), m_root, true);
  if (QFileInfo(home).isDir()) InsertItem(home, QString(), m_root, true);
  InsertItem(QStringLiteral("/"), QStringLiteral("/"), m_root, true);
  // The mounted drives in path order (a drive's root is its mount point).
  QStringList mounts;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString at = NormalizePath(volume.rootPath());
    // The root volume is skipped because "/" has just been inserted; volumes that are not ready
    // are left out too.
    if (!volume.isValid() || !volume.isReady() || at == QLatin1String("/")) continue;
    for (const char* place : {"/media/", "/mnt/", "/run/media/"}) {
      if (at.startsWith(QLatin1String(place))) mounts.push_back(at);
    }
  }
  mounts.sort();
  mounts.removeDuplicates();
  for (const QString& at : mounts) InsertItem(at, QString(), m_root, true);
  m_root->setExpanded(true);
}

bool CDlgBrowseFolders::PopulateChildren(QTreeWidgetItem* item) {
  const QString path = GetItemPath(item);
  QStringList names;
  if (!ListSubfolders(path, &names)) return false;
  for (const QString& name : names) InsertItem(JoinPath(path, name), name, item, false);
  return true;
}

// Brings a filled level in line with the disk while keeping the surviving items, and with them
// their ticks, expansion and list entries. Returns true only when a folder was added; removals
// alone give false.
bool CDlgBrowseFolders::RefreshChildren(QTreeWidgetItem* item) {
  // Stops a nested call from changing the children while an outer one is still working through
  // them.
  if (m_bRefreshing) return false;
  m_bRefreshing = true;
  const QString path = GetItemPath(item);
  QStringList names;
  // The result is not checked: a folder that can no longer be listed leaves names empty, so its
  // children are all taken out below.
  ListSubfolders(path, &names);
  std::map<QString, QTreeWidgetItem*> existing;
  // The pointers are gathered before anything is deleted, because deleting a child shifts the
  // indexes of those after it.
  for (int i = 0; i < item->childCount(); ++i) existing[GetItemPath(item->child(i))] = item->child(i);
  bool inserted = false;
  for (const QString& name : names) {
    const QString child = JoinPath(path, name);
    const auto found = existing.find(child);
    if (found == existing.end()) {
      InsertItem(child, name, item, false);
      inserted = true;
    } else {
      existing.erase(found);
    }
  }
  // What is left is gone from the disk.
  for (const auto& [gone, child] : existing) {
    GetLogFile()->WriteLog(kLogInfo, "m_tree.DeleteItem(%s)", gone.toUtf8().constData());
    // Must come before the delete: the search climbs from each listed item through its parents,
    // which would be freed memory afterwards.
    RemoveListEntriesOf(child);
    m_mapPathToItem.erase(gone);
    m_mapItemToPath.erase(child);
    delete child;
  }
  // New folders were appended at the end, so the level is sorted again by label.
  item->sortChildren(0, Qt::AscendingOrder);
  m_bRefreshing = false;
  return inserted;
}

void CDlgBrowseFolders::OnItemExpanding(QTreeWidgetItem* item) {
  // The root's children are fixed places rather than sub-folders of one path, and a refresh would
  // find no listing and remove them.
  if (item == m_root) return;
  if (item->childCount() > 0) {
    RefreshChildren(item);
  } else {
    PopulateChildren(item);
  }
}

// Picks a starting item from the maps, then walks down by label, filling levels where needed. With
// "/" and "/home/u" known, "/home/u/docs/x" starts at "/home/u" and follows docs, then x. A part
// that is missing, hidden or spelt in another case gives null.
QTreeWidgetItem* CDlgBrowseFolders::FindItemByPath(const QString& asked) {
  if (asked.isEmpty()) return nullptr;
  const QString path = NormalizePath(asked);
  // The longest known prefix (a special folder or drive); the root otherwise.
  QTreeWidgetItem* at = nullptr;
  QString start;
  for (const auto& [known, item] : m_mapPathToItem) {
    // The closing slash keeps "/home/u" from matching "/home/u2"; the equality test covers the
    // known folder itself, which has no such slash.
    const bool prefix = path == known || path.startsWith(JoinPath(known, QString()));
    if (prefix && known.size() > start.size()) {
      start = known;
      at = item;
    }
  }
  if (!at) return nullptr;
  const QStringList parts = path.mid(start.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    if (at->childCount() == 0 && at->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator) PopulateChildren(at);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < at->childCount() && !next; ++i)
      if (at->child(i)->text(0) == part) next = at->child(i);
    if (!next) return nullptr;
    at->setExpanded(true);
    at = next;
  }
  return at;
}

void CDlgBrowseFolders::SelectPath(const QString& path) {
  if (QTreeWidgetItem* item = FindItemByPath(path)) {
    m_tree->setCurrentItem(item);
    item->setSelected(true);
    m_tree->scrollToItem(item);
  }
}

void CDlgBrowseFolders::ApplyInitialPath() {
  if (m_strInitPath.isEmpty()) return;
  const QStringList parts = m_strInitPath.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  // One path stays in single selection, where selecting the item also lists it. With "/a;/b" the
  // switch goes on first, because turning it on clears ticks and list.
  if (parts.size() == 1) {
    SelectPath(parts.front());
    return;
  }
  if (parts.isEmpty()) return;
  SetMultiSelection(true);
  QTreeWidgetItem* last = nullptr;
  for (const QString& part : parts) {
    last = FindItemByPath(part);
    if (last) last->setCheckState(0, Qt::Checked);  // ticking lists it
  }
  if (last) {
    m_tree->setCurrentItem(last);
    m_tree->scrollToItem(last);
  }
}

bool CDlgBrowseFolders::IsMultiSelection() const { return m_btnMulti->isChecked(); }

void CDlgBrowseFolders::SetMultiSelection(bool on) {
  m_btnMulti->setChecked(on);
  // setChecked does not emit clicked, so the handler has to be called here.
  OnMultiSelection();
}

// Relies on the switch already having its new state: when on, each item below gets an empty box,
// and when off, the invalid value removes the box altogether.
void CDlgBrowseFolders::ClearChecks(QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* child = item->child(i);
    if (IsMultiSelection()) {
      child->setCheckState(0, Qt::Unchecked);
    } else {
      child->setData(0, Qt::CheckStateRole, QVariant());
    }
    ClearChecks(child);
  }
}

void CDlgBrowseFolders::OnMultiSelection() {
  // Keeps OnItemChanged quiet while the boxes of the whole tree change, since setting each one
  // emits itemChanged.
  m_bChecking = true;
  m_root->setData(0, Qt::CheckStateRole, QVariant());  // no box on the root
  ClearChecks(m_root);
  m_bChecking = false;
  m_tree->clearSelection();
  m_tree->setCurrentItem(nullptr);
  m_list->clear();
  m_tree->viewport()->update();
}

void CDlgBrowseFolders::OnSelChanged() {
  // With multi-selection on, the list follows the ticks, so moving the selection must not clear
  // it.
  if (IsMultiSelection()) return;
  m_list->clear();
  const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
  if (!selected.isEmpty() && selected.front() != m_root) AddItemToList(selected.front());
}

void CDlgBrowseFolders::OnItemChanged(QTreeWidgetItem* item) {
  if (m_bChecking || !IsMultiSelection() || item == m_root) return;
  bool listed = false;
  // Entries are matched by item and not by path, because one folder can appear twice in the tree,
  // such as the home folder on its own and again below "/".
  for (int i = 0; i < m_list->count(); ++i)
    listed = listed || m_list->item(i)->data(kItemRole).value<quintptr>() == reinterpret_cast<quintptr>(item);
  if (IsChecked(item)) {
    if (!listed) AddItemToList(item);
  } else if (listed) {
    // Runs backwards because takeItem shifts the later rows; it also hands over ownership, hence
    // the delete.
    for (int i = m_list->count(); i-- > 0;)
      if (m_list->item(i)->data(kItemRole).value<quintptr>() == reinterpret_cast<quintptr>(item))
        delete m_list->takeItem(i);
  } else {
    // Reached when a new item receives its unticked box, for instance; the current item must not
    // jump to it.
    return;
  }
  m_tree->setCurrentItem(item);
}

void CDlgBrowseFolders::AddItemToList(QTreeWidgetItem* item) {
  auto* entry = new QListWidgetItem(GetItemPath(item));
  entry->setData(kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
  m_list->addItem(entry);
}

void CDlgBrowseFolders::RemoveListEntriesOf(QTreeWidgetItem* item) {
  // The item and everything under it: no entry may point at a deleted item.
  for (int i = m_list->count(); i-- > 0;) {
    auto* of = reinterpret_cast<QTreeWidgetItem*>(m_list->item(i)->data(kItemRole).value<quintptr>());
    for (QTreeWidgetItem* up = of; up; up = up->parent()) {
      if (up == item) {
        delete m_list->takeItem(i);
        break;
      }
    }
  }
}

void CDlgBrowseFolders::OnListDoubleClick(QListWidgetItem* entry) {
  if (!entry) return;
  // The item is read first because the next line destroys the entry that holds it. In
  // multi-selection its tick goes as well; otherwise the tree keeps its selection.
  auto* item = reinterpret_cast<QTreeWidgetItem*>(entry->data(kItemRole).value<quintptr>());
  delete m_list->takeItem(m_list->row(entry));
  if (item && IsMultiSelection()) {
    m_bChecking = true;
    item->setCheckState(0, Qt::Unchecked);
    m_bChecking = false;
  }
}

bool CDlgBrowseFolders::eventFilter(QObject* watched, QEvent* e) {
  if (watched == m_list && e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->matches(QKeySequence::Copy)) {
      if (QListWidgetItem* current = m_list->currentItem()) {
        if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(current->text());
      }
      // The key press counts as handled even when no entry is current, and the clipboard then
      // stays as it is.
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

QStringList CDlgBrowseFolders::ListedPaths() const {
  QStringList out;
  for (int i = 0; i < m_list->count(); ++i) out.push_back(m_list->item(i)->text());
  return out;
}

void CDlgBrowseFolders::OnOK() {
  // The result is taken before the dialog closes. No other path fills m_arrSelected, so after a
  // cancel it is still empty.
  m_arrSelected = ListedPaths();
  done(IDOK);
}
