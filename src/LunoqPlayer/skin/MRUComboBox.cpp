/*
 * Holds the remembered texts in m_entries and moves them between the profile file and the shown
 * items. A section, a format with "%d" and a positive size must be set before loading, saving or
 * adding works, and a profile path before anything is read or written. AllocMRU marks the list as
 * present; until then SaveMRU refuses, so a box destroyed unused leaves its stored section alone.
 * RefreshCtrl copies the entries into the drop-down, either when called or after an add if that
 * option is on.
 */
#include "LunoqPlayer/skin/MRUComboBox.h"

#include <QLineEdit>

#include <algorithm>

#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "platform/ProfileFile.h"

CMRUComboBox::CMRUComboBox(QWidget* parent) : CSkinComboBox(parent) {
  QComboBox::setEditable(true);
  // Keeps Qt from adding the typed text as an item on Enter; the items come from RefreshCtrl.
  setInsertPolicy(QComboBox::NoInsert);
}

CMRUComboBox::~CMRUComboBox() {
  if (m_bSaveOnDestroy) SaveMRU();
}

void CMRUComboBox::SetMRURegKey(const char* section) {
  m_strRegKey = section ? section : "";
  m_bParamsChanged = true;
}

bool CMRUComboBox::SetMRUValueFormat(const char* format) {
  if (!format || std::string(format).find("%d") == std::string::npos) return false;
  m_strValueFormat = format;
  m_bParamsChanged = true;
  return true;
}

// Returns the size before the call, 0 when no list existed yet, or -1. A positive size is stored
// even when -1 comes back because the section or format is still missing.
int CMRUComboBox::SetMaxMRUSize(int size) {
  if (size <= 0) return -1;
  const int previous = m_bHaveList ? m_nMaxMRUSize : 0;
  m_nMaxMRUSize = size;
  if (!AllocMRU()) return -1;
  return previous;
}

bool CMRUComboBox::SetAutoRefreshAfterAdd(bool on) { return std::exchange(m_bRefreshAfterAdd, on); }
bool CMRUComboBox::SetAutoSaveAfterAdd(bool on) { return std::exchange(m_bSaveAfterAdd, on); }
bool CMRUComboBox::SetAutoSaveOnDestroy(bool on) { return std::exchange(m_bSaveOnDestroy, on); }

bool CMRUComboBox::ParamsValid() const {
  return !m_strRegKey.empty() && m_strValueFormat.find("%d") != std::string::npos && m_nMaxMRUSize > 0;
}

// Replaces the first "%d" only, so "Item%d" with 3 gives "Item3". Callers check ParamsValid first:
// without a "%d" the replace would throw.
std::string CMRUComboBox::ValueName(int index) const {
  std::string name = m_strValueFormat;
  name.replace(name.find("%d"), 2, std::to_string(index));
  return name;
}

bool CMRUComboBox::AllocMRU() {
  if (!ParamsValid()) return false;
  if (static_cast<int>(m_entries.size()) > m_nMaxMRUSize) m_entries.resize(m_nMaxMRUSize);
  m_bHaveList = true;
  m_bParamsChanged = false;
  return true;
}

bool CMRUComboBox::LoadMRU() {
  if (!AllocMRU()) return false;
  m_entries.clear();
  if (m_strProfile.empty()) return true;
  // Empty values are skipped, so gaps close: values 1 and 3 become entries 0 and 1.
  for (int i = 1; i <= m_nMaxMRUSize; ++i) {
    const std::string value = lunoq::profile::GetString(m_strRegKey, ValueName(i), "", m_strProfile);
    if (!value.empty()) m_entries.emplace_back(lunoq::Utf8FirstChars(value, kMaxEntryChars));
  }
  return true;
}

bool CMRUComboBox::SaveMRU() {
  if (!m_bHaveList || !ParamsValid()) return false;
  if (m_bParamsChanged && !AllocMRU()) return false;
  if (m_strProfile.empty()) return false;
  // The null key removes the whole section. Otherwise, after five stored entries shrink to three,
  // values 4 and 5 would return at the next load.
  lunoq::profile::WriteString(m_strRegKey.c_str(), nullptr, nullptr, m_strProfile, 0600);
  int index = 1;
  for (const std::string& entry : m_entries) {
    if (entry.empty()) continue;
    if (!lunoq::profile::WriteString(m_strRegKey.c_str(), ValueName(index++).c_str(), entry.c_str(), m_strProfile,
                                     0600)) {
      return false;
    }
  }
  return true;
}

bool CMRUComboBox::AddToMRU(const char* text) {
  if (!m_bHaveList && !AllocMRU()) return false;
  if (!ParamsValid()) return false;
  const std::string entry = text ? text : "";
  if (const size_t chars = lunoq::Utf8CharCount(entry); chars >= kMaxEntryChars) {
    GetLogFile()->WriteLog(kLogError, "CMRUComboBox::AddToMRU: an entry of %zu characters is refused", chars);
    return false;
  }
  // Removing the equal text first turns an add into a move to the front: a, b, c plus c gives c,
  // a, b. The comparison is case-sensitive.
  std::erase(m_entries, entry);
  m_entries.insert(m_entries.begin(), entry);
  if (static_cast<int>(m_entries.size()) > m_nMaxMRUSize) m_entries.resize(m_nMaxMRUSize);
  if (m_bRefreshAfterAdd) RefreshCtrl();
  if (m_bSaveAfterAdd) SaveMRU();
  return true;
}

void CMRUComboBox::RefreshCtrl() {
  // clear() also empties the edit field, so the user's text is put back at the end.
  const QString kept = currentText();
  clear();
  for (const std::string& entry : m_entries) {
    if (entry.empty()) continue;
    const size_t slash = entry.rfind('\\');
    const QString shown = QString::fromStdString(slash == std::string::npos ? entry : entry.substr(slash + 1));
    bool begun = false;
    // Order matters: "cam" is left out after "Camera1", but "Camera1" is still added after "cam".
    for (int i = 0; i < count() && !begun; ++i) begun = itemText(i).startsWith(shown, Qt::CaseInsensitive);
    if (!begun) addItem(shown);
  }
  setEditText(kept);
}
