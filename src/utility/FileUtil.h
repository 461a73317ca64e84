// Whether files and folders exist, folder-tree creation, and path cutting.
// Paths take "/" or "\" as separators. Bare names (no separator) resolve
// against the program folder, never the current folder.
#pragma once

#include <string>

// True when the path names an existing entry that is not a folder. The text
// is taken as a pattern: the first match answers.
bool IsFileExistW(std::wstring path);
bool IsFileExistA(std::string path);
// True when the path names an existing folder (one trailing separator allowed;
// a relative path is taken from the program folder).
bool IsFolderExistW(std::wstring path);
// Creates one folder; true when the system call succeeded.
bool CreateFolderW(std::wstring path);
// Creates every missing folder along the path; true when it exists afterwards.
bool CreateFolderTreeW(std::wstring path);

// The text up to and including the last separator; the input when it has none.
std::wstring GetFolderPartW(std::wstring path);
std::string GetFolderPartA(std::string path);
// The text after the last separator; the input when it has none.
std::wstring GetFileNamePartW(const std::wstring& path);
// The path cut before its last dot (when it has one) with the new extension appended.
std::wstring ChangeFileExtW(std::wstring path, std::wstring newExtension);
