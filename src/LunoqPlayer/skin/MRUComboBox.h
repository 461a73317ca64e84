// A skinned, editable combo box that remembers the texts entered in it, most
// recent first, in a profile file section (one value per entry, named by a
// format holding "%d": 1 for the most recent), and offers them again. The
// section is cleared before it is written; empty entries are not written.
// Entries are the texts themselves, UTF-8 like the profile file. A text that
// begins an entry already shown is not shown again.
#pragma once

#include <string>
#include <vector>

#include "LunoqPlayer/skin/SkinComboBox.h"

class CMRUComboBox : public CSkinComboBox {
 public:
  static constexpr size_t kMaxEntryChars = 260;  // characters; entries this long or longer are refused

  explicit CMRUComboBox(QWidget* parent = nullptr);
  ~CMRUComboBox() override;

  // The profile file the list lives in (the application profile).
  void SetProfilePath(const std::string& path) { m_strProfile = path; }
  void SetMRURegKey(const char* section);
  bool SetMRUValueFormat(const char* format);
  int SetMaxMRUSize(int size);
  const std::string& GetMRURegKey() const { return m_strRegKey; }
  const std::string& GetMRUValueFormat() const { return m_strValueFormat; }
  int GetMaxMRUSize() const { return m_nMaxMRUSize; }
  bool SetAutoRefreshAfterAdd(bool on);
  bool SetAutoSaveAfterAdd(bool on);
  bool SetAutoSaveOnDestroy(bool on);

  bool LoadMRU();
  bool SaveMRU();
  bool AddToMRU(const char* text);
  void RefreshCtrl();
  void EmptyMRU() { m_entries.clear(); }
  const std::vector<std::string>& Entries() const { return m_entries; }

 private:
  bool ParamsValid() const;
  bool AllocMRU();
  std::string ValueName(int index) const;

  bool m_bHaveList = false;
  std::vector<std::string> m_entries;  // most recent first
  std::string m_strProfile;
  std::string m_strRegKey;
  std::string m_strValueFormat;
  int m_nMaxMRUSize = 10;
  bool m_bSaveOnDestroy = true;
  bool m_bSaveAfterAdd = false;
  bool m_bRefreshAfterAdd = false;
  bool m_bParamsChanged = false;
};
