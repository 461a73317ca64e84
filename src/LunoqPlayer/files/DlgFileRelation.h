// The two dialogs that make the program the one the desktop starts for
// recording files, over the freedesktop associations of CFileAssociations
// (through the settings).
//
// CDlgFileRelation (from the settings dialog) lists the recording
// extensions with a check box each, checked when the extension is
// associated with this program now, followed by the extensions of the
// first files of the searched groups that are recording extensions too;
// OK associates the checked ones and removes this program's association of
// the unchecked ones (another program's association is left alone).
//
// CDlgRelation is the start-up question: it names the recording
// extensions that are not associated, OK associates exactly those, and its
// check box decides whether the question comes again at the next start.
//
// Only the program's recording extensions ever reach the association
// files; a change that does not take is shown, never passed over.
#pragma once

#include <string>
#include <vector>

#include "LunoqPlayer/skin/DlgPopupBase.h"

struct ST_GroupInfo;
class CMutexLock;
class CCxTextButton;
class QCheckBox;
class QLabel;
class QTreeWidget;

// The recording extension of a file path: the known extension (lower case,
// with its dot) when the file name's extension matches ^\.[A-Za-z0-9]{1,15}$
// and is one of the program's recording extensions; empty otherwise.
std::string RecordingExtensionOf(const std::string& path);
// The recording extensions that are not associated with this program, in
// the order the start-up check tests them.
std::vector<std::string> UnassociatedRecordingTypes();

class CDlgFileRelation : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 169;
  static constexpr int kIdList = 1188;
  static constexpr int kOperationSaved = 71;

  explicit CDlgFileRelation(QWidget* parent = nullptr);
  ~CDlgFileRelation() override;
  int DoModal() { return exec(); }

  // The main window's full group vector and its lock; read under the lock
  // while the list is filled. Not owned.
  void SetGroupList(const std::vector<ST_GroupInfo>* groups, CMutexLock* lock);

  void FillList();
  // Applies every row; closes with OK when every change took, otherwise
  // shows the extensions that failed and stays open with the rows as
  // they now are.
  void OnOK();

  QTreeWidget* List() const { return m_pList; }
  const std::vector<std::string>& Extensions() const { return m_extensions; }
  bool IsRowChecked(int row) const;
  void SetRowChecked(int row, bool checked);

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;

 private:
  void AddRow(const std::string& extension);

  QTreeWidget* m_pList = nullptr;
  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pCancel = nullptr;
  const std::vector<ST_GroupInfo>* m_pGroups = nullptr;
  CMutexLock* m_pGroupLock = nullptr;
  std::vector<std::string> m_extensions;
};

class CDlgRelation : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 145;
  static constexpr int kIdText = 1031;
  static constexpr int kIdAskAgain = 1035;

  explicit CDlgRelation(QWidget* parent = nullptr);
  ~CDlgRelation() override;
  int DoModal() { return exec(); }

  // The extensions asked about; by default UnassociatedRecordingTypes()
  // when the dialog is initialised.
  void SetExtensions(std::vector<std::string> extensions);
  const std::vector<std::string>& Extensions() const { return m_extensions; }

  void OnOK();
  void OnCancel();
  void reject() override { OnCancel(); }

  QLabel* TextLabel() const { return m_pText; }
  QCheckBox* AskAgainBox() const { return m_pAskAgain; }

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;

 private:
  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pCancel = nullptr;
  QLabel* m_pText = nullptr;
  QCheckBox* m_pAskAgain = nullptr;
  std::vector<std::string> m_extensions;
  bool m_bExtensionsSet = false;
};
