/*
 * Finds the program's folder and converts between wide and UTF-8 text. The wide folder is cached
 * under a mutex, the narrow one is not.
 */
#include "xApplication.h"

#include "FileUtil.h"
#include "platform/Codepage.h"
#include "platform/ProgramDir.h"

std::wstring xApplication::GetModuleDir() {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_szModulePath.empty()) {
    std::string dir = lunoq::ProgramDir();
    // A failure is not cached, so the next call tries again.
    if (dir.empty()) return {};
    m_szModulePath = lunoq::Utf8ToWide(dir);
  }
  return GetFolderPartW(m_szModulePath);
}

std::string xApplication::GetModuleDirA() {
  std::string dir = lunoq::ProgramDir();
  if (dir.empty()) return {};
  return GetFolderPartA(dir);
}

xApplication& TheApp() {
  static xApplication app;
  return app;
}

std::string WideToAnsi(std::wstring text) {
  if (text.empty()) return " ";
  std::string out = lunoq::WideToUtf8(text);
  size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  // Text that starts with a zero character gives "", while a failed conversion gives a space.
  return out.empty() && text[0] != L'\0' ? " " : out;
}

std::wstring AnsiToWide(std::string text) {
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  if (text.empty()) return L" ";
  std::wstring out = lunoq::Utf8ToWide(text);
  return out.empty() ? L" " : out;
}
