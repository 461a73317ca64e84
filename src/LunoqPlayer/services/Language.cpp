/*
 * Looks texts up by number in one profile file, reading an id on its first request and answering
 * from a map afterwards. A single lock guards both path and map, so cached texts belong to the
 * current path. Until a path has been set, lookups and writes return 0.
 */
#include "LunoqPlayer/services/Language.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "LunoqPlayer/services/TextHelpers.h"
#include "platform/ProfileFile.h"

namespace {

constexpr const char* kSection = "STRING";
CLanguage* g_language = nullptr;

}  // namespace

CLanguage* CLanguage::GetInstance() {
  if (!g_language) g_language = new CLanguage();
  return g_language;
}

void CLanguage::ReleaseInstance() {
  delete g_language;
  g_language = nullptr;
}

int CLanguage::SetLanguageFile(const std::string& path) {
  CAutoLock guard(&m_lock);
  if (path == m_strLanguageFile) return 0;
  // The open only probes that the file is readable; on failure the old path and its cached texts
  // stay in use.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  m_strLanguageFile = path;
  m_mapStrings.clear();
  return 1;
}

std::string CLanguage::GetLanguageFile() {
  CAutoLock guard(&m_lock);
  return m_strLanguageFile;
}

int CLanguage::LoadString(int id, std::string& text) {
  CAutoLock guard(&m_lock);
  auto it = m_mapStrings.find(id);
  if (it != m_mapStrings.end()) {
    text = it->second;
    return 1;
  }
  if (m_strLanguageFile.empty()) return 0;
  std::string found = lunoq::profile::GetString(kSection, std::to_string(id), "", m_strLanguageFile);
  if (found.empty()) return 0;
  text = Utf8Prefix(found, kMaxTextChars);
  m_mapStrings[id] = text;
  return 1;
}

std::string CLanguage::GetString(int id) {
  std::string text;
  LoadString(id, text);
  return text;
}

int CLanguage::WriteString(const std::string& key, const std::string& text) {
  CAutoLock guard(&m_lock);
  if (m_strLanguageFile.empty()) return 0;
  if (!lunoq::profile::WriteString(kSection, key.c_str(), text.c_str(), m_strLanguageFile)) return 0;
  // Key "12" drops id 12, so the next LoadString reads the new text from the file.
  int id = static_cast<int>(std::strtol(key.c_str(), nullptr, 10));
  return m_mapStrings.erase(id) ? 1 : 0;
}
