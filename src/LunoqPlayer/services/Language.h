// The language texts: every text the main program shows is looked up by a
// numeric id in section "STRING" of the current language file. Found texts
// are cached until the file changes or the id is written; ids without a
// text are looked up in the file again on every request. Paths and texts
// are UTF-8.
#pragma once

#include <map>
#include <string>

#include "helper/Lock.h"

class CLanguage {
 public:
  static constexpr size_t kMaxTextChars = 2047;

  static CLanguage* GetInstance();
  static void ReleaseInstance();

  CLanguage() = default;
  virtual ~CLanguage() = default;
  CLanguage(const CLanguage&) = delete;
  CLanguage& operator=(const CLanguage&) = delete;

  // 1 when the path became current (cache cleared); 0 when it already was
  // current (exact comparison) or the file cannot be opened for reading.
  int SetLanguageFile(const std::string& path);
  std::string GetLanguageFile();
  // The text of the id, empty when the current file has no non-empty text.
  std::string GetString(int id);
  // 1 with the text when found, 0 (text unchanged) otherwise.
  int LoadString(int id, std::string& text);
  // Writes key = text into section "STRING" and drops the id from the cache.
  // 1 when written and the id had been cached; 0 otherwise.
  int WriteString(const std::string& key, const std::string& text);

 private:
  CMutexLock m_lock;
  std::string m_strLanguageFile;
  std::map<int, std::string> m_mapStrings;
};
