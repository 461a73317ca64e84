// The deliverable's application object, which reports the folder of the
// running program, and the conversions between wide strings and the narrow
// system encoding (UTF-8).
#pragma once

#include <mutex>
#include <string>

class xApplication {
 public:
  virtual ~xApplication() = default;

  // Folder of the running program, ending in "/"; empty when it cannot be read.
  // The first successful answer is kept.
  std::wstring GetModuleDir();
  // The same, narrow, asked afresh on every call.
  std::string GetModuleDirA();

 private:
  std::mutex m_mutex;
  std::wstring m_szModulePath;
};

// The deliverable's one instance.
xApplication& TheApp();

// Wide to narrow and back. An empty input, or one that cannot be converted,
// gives a single space; the result stops at the first zero character.
std::string WideToAnsi(std::wstring text);
std::wstring AnsiToWide(std::string text);
