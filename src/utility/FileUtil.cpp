/*
 * Answers whether files and folders exist, creates folder trees and cuts paths. The existence
 * checks turn "\" into "/", complete the path from the program folder where needed, and hand it to
 * SearchFirst, which ends in one stat call. Wide text is converted to UTF-8 before it reaches the
 * system.
 */
#include "FileUtil.h"

#include <glob.h>
#include <sys/stat.h>

#include "StringUtil.h"
#include "platform/Codepage.h"
#include "xApplication.h"

namespace {

// One directory search: the first entry the path names, if any. Only "*"
// and "?" are wildcards; every other character, "[" and "]" included, stands
// for itself (folders such as "Videos [car]" are common).
enum class Found { None, File, Folder };

// stat follows symbolic links, so a link to a folder counts as Folder and a dangling one as None.
// Whatever else exists, devices included, is File.
Found Classify(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return Found::None;
  return S_ISDIR(st.st_mode) ? Found::Folder : Found::File;
}

Found SearchFirst(const std::string& path) {
  if (path.find_first_of("*?") == std::string::npos) return Classify(path.c_str());
  std::string pattern;
  for (char c : path) {
    if (c == '[' || c == ']' || c == '\\') pattern += '\\';
    pattern += c;
  }
  glob_t g{};
  Found result = Found::None;
  // Unsorted, so with several matches the one glob lists first decides, not the alphabetically
  // first.
  if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g) == 0 && g.gl_pathc > 0) result = Classify(g.gl_pathv[0]);
  globfree(&g);
  return result;
}

}  // namespace

bool IsFileExistW(std::wstring path) { return IsFileExistA(lunoq::WideToUtf8(path)); }

bool IsFileExistA(std::string path) {
  if (path.empty()) return false;
  ReplaceAllA(path, "\\", "/");
  if (path.find('/') == std::string::npos) path = TheApp().GetModuleDirA() + path;
  return SearchFirst(path) == Found::File;
}

bool IsFolderExistW(std::wstring wpath) {
  if (wpath.empty()) return false;
  std::string path = lunoq::WideToUtf8(wpath);
  ReplaceAllA(path, "\\", "/");
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // The root is kept whole: the strip above leaves a lone "/" untouched.
  if (path == "/") return SearchFirst("/") == Found::Folder;
  if (path.front() != '/') path = TheApp().GetModuleDirA() + path;
  return SearchFirst(path) == Found::Folder;
}

bool CreateFolderW(std::wstring path) { return mkdir(lunoq::WideToUtf8(path).c_str(), 0777) == 0; }

// For "/a/b/c" the loop handles "/a" and "/a/b", and the last lines handle the full path. A level
// that cannot be made ends the work, and the levels already made stay.
bool CreateFolderTreeW(std::wstring path) {
  if (path.empty()) return false;
  if (IsFolderExistW(path)) return true;
  ReplaceAllW(path, L"\\", L"/");
  // The root of an absolute path is not a level of its own.
  for (size_t pos = path.find(L'/', 1); pos != std::wstring::npos; pos = path.find(L'/', pos + 1)) {
    std::wstring level = path.substr(0, pos);
    if (level.empty() || IsFolderExistW(level)) continue;
    if (!CreateFolderW(level)) return false;
  }
  if (IsFolderExistW(path)) return true;
  return CreateFolderW(path);
}

std::wstring GetFolderPartW(std::wstring path) {
  size_t pos = path.find_last_of(L"/\\");
  return pos == std::wstring::npos ? path : path.substr(0, pos + 1);
}

std::string GetFolderPartA(std::string path) {
  size_t pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(0, pos + 1);
}

std::wstring GetFileNamePartW(const std::wstring& path) {
  size_t pos = path.find_last_of(L"/\\");
  if (pos == std::wstring::npos) return path;
  return path.substr(pos + 1);
}

// The new extension must bring its own dot: "a.txt" with ".bak" gives "a.bak".
std::wstring ChangeFileExtW(std::wstring path, std::wstring newExtension) {
  size_t dot = path.rfind(L'.');
  if (dot != std::wstring::npos) path.resize(dot);
  return path + newExtension;
}
