#include "LunoqPlayer/services/Language.h"

#include <fcntl.h>
#include <unistd.h>

#include <cwchar>
#include <vector>

#include "platform/Codepage.h"
#include "platform/ProfileFile.h"

namespace {

constexpr const wchar_t* kSection = L"STRING";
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

int CLanguage::SetLanguageFile(const std::wstring& path) {
  CAutoLock guard(&m_lock);
  if (path == m_strLanguageFile) return 0;
  int fd = open(lunoq::WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  m_strLanguageFile = path;
  m_mapStrings.clear();
  return 1;
}

std::wstring CLanguage::GetLanguageFile() {
  CAutoLock guard(&m_lock);
  return m_strLanguageFile;
}

int CLanguage::LoadString(int id, std::wstring& text) {
  CAutoLock guard(&m_lock);
  auto it = m_mapStrings.find(id);
  if (it != m_mapStrings.end()) {
    text = it->second;
    return 1;
  }
  if (m_strLanguageFile.empty()) return 0;
  std::vector<wchar_t> buffer(kMaxTextChars + 1, L'\0');
  std::wstring key = std::to_wstring(id);
  size_t n = lunoq::profile::GetString(kSection, key.c_str(), L"", buffer.data(), buffer.size(), m_strLanguageFile);
  if (n == 0) return 0;
  text.assign(buffer.data(), n);
  m_mapStrings[id] = text;
  return 1;
}

std::wstring CLanguage::GetString(int id) {
  std::wstring text;
  LoadString(id, text);
  return text;
}

int CLanguage::WriteString(const std::wstring& key, const std::wstring& text) {
  CAutoLock guard(&m_lock);
  if (m_strLanguageFile.empty()) return 0;
  if (!lunoq::profile::WriteString(kSection, key.c_str(), text.c_str(), m_strLanguageFile)) return 0;
  int id = static_cast<int>(std::wcstol(key.c_str(), nullptr, 10));
  return m_mapStrings.erase(id) ? 1 : 0;
}
