// The program's two ways of asking for folders.
//
// CBrowseFolder: one folder through the toolkit's folder chooser (title
// text 10101), starting on a given folder when it exists; the chooser is
// replaceable so that tests answer it.
//
// CDlgBrowseFolders: the program's own resizable folder browser. A tree of
// the computer (the file system "/", the home and desktop folders and the
// mounted drives, each under its own path) filled lazily as folders are
// opened; a multi-selection switch that puts check boxes on the tree; the
// list of chosen folders, which OK returns as file-system paths in list
// order. Hidden folders (names beginning with ".") are never shown. It
// opens on the folders it is given, one path or several joined with ";"
// (several turn the multi-selection on); "\" counts as "/".
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;
class CCxTextButton;

class CBrowseFolder {
 public:
  // The chooser: (owner, title, starting folder) -> the chosen folder, empty
  // when cancelled.
  using Chooser = std::function<QString(QWidget*, const QString&, const QString&)>;

  virtual ~CBrowseFolder() = default;
  QString Browse(const QString& initFolder, QWidget* owner);
  // Replaces the chooser for the process (empty: QFileDialog); the previous one.
  static Chooser SetChooser(Chooser chooser);

  QString m_strInitFolder;
  QString m_strFolder;
};

class CDlgBrowseFolders : public QDialog {
 public:
  static constexpr unsigned kTemplateId = 230;
  static constexpr int kIdTree = 32794;
  static constexpr int kIdMulti = 1234;
  static constexpr int kIdList = 1351;
  static constexpr int kMinWidth = 300;
  static constexpr int kMinHeight = 400;

  CDlgBrowseFolders(QWidget* parent, const QString& initPaths);
  ~CDlgBrowseFolders() override;
  int DoModal() { return exec(); }
  void reject() override { done(2); }

  // The sub-folders of a folder (not hidden, not "." or ".."), by name;
  // false when the folder cannot be listed.
  static bool ListSubfolders(const QString& folder, QStringList* names);
  // "\" to "/", no trailing "/" except for the root.
  static QString NormalizePath(QString path);

  QStringList m_arrSelected;  // filled by OK

  // The tree's item for a path (opening folders on the way); null when the
  // path is not in the tree.
  QTreeWidgetItem* FindItemByPath(const QString& path);
  QString GetItemPath(QTreeWidgetItem* item) const;
  bool PopulateChildren(QTreeWidgetItem* item);
  bool RefreshChildren(QTreeWidgetItem* item);
  void SelectPath(const QString& path);
  void SetMultiSelection(bool on);
  bool IsMultiSelection() const;
  void OnOK();

  QTreeWidget* Tree() const { return m_tree; }
  QListWidget* List() const { return m_list; }
  QCheckBox* MultiBox() const { return m_btnMulti; }
  QTreeWidgetItem* RootItem() const { return m_root; }
  // The entries of the chosen-folders list, in order.
  QStringList ListedPaths() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool OnInitDialog();
  void Layout();
  void FillRoot();
  void ApplyInitialPath();
  QTreeWidgetItem* InsertItem(const QString& path, const QString& name, QTreeWidgetItem* parent, bool special);
  void SetChildCount(QTreeWidgetItem* item);
  void AddItemToList(QTreeWidgetItem* item);
  void RemoveListEntriesOf(QTreeWidgetItem* item);
  void OnMultiSelection();
  void OnSelChanged();
  void OnItemChanged(QTreeWidgetItem* item);
  void OnItemExpanding(QTreeWidgetItem* item);
  void OnListDoubleClick(QListWidgetItem* entry);
  void ClearChecks(QTreeWidgetItem* item);

  QFont m_font;
  QCheckBox* m_btnMulti = nullptr;
  QListWidget* m_list = nullptr;
  QTreeWidget* m_tree = nullptr;
  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pCancel = nullptr;
  QString m_strInitPath;
  std::map<QTreeWidgetItem*, QString> m_mapItemToPath;
  std::map<QString, QTreeWidgetItem*> m_mapPathToItem;
  QTreeWidgetItem* m_root = nullptr;
  bool m_bRefreshing = false;
  bool m_bInitDone = false;
  bool m_bChecking = false;
};
