// Ini ("profile") files with the semantics of the Windows private-profile
// calls, used for every ini file the system reads or writes: sections and
// keys compared without case (ASCII), names and values trimmed, one pair of
// enclosing quotes stripped, the first of duplicate sections and keys used,
// lines starting with ";" ignored. Files are UTF-8; a leading byte-order
// mark is skipped. Each call reads the file afresh, so a change made by
// another program is seen at the next call.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lunoq::profile {

// GetPrivateProfileString: copies the value (or the default, its trailing
// blanks removed, when the file, section or key is missing) into buffer,
// at most size - 1 characters, and returns the number of characters copied.
// A null default counts as "". Returns 0 and writes nothing when size is 0.
size_t GetString(const char* section, const char* key, const char* defaultText, char* buffer, size_t size,
                 const std::string& path);
size_t GetString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText, wchar_t* buffer, size_t size,
                 const std::wstring& path);

// Convenience form without a caller buffer (no length limit).
std::string GetString(const std::string& section, const std::string& key, const std::string& defaultText,
                      const std::string& path);

// GetPrivateProfileInt: the default when the key is missing or its value
// empty; otherwise the decimal number at the start of the value (optional
// sign; no digits gives 0), wrapped to 32 bits.
int GetInt(const char* section, const char* key, int defaultValue, const std::string& path);
int GetInt(const wchar_t* section, const wchar_t* key, int defaultValue, const std::wstring& path);

// WritePrivateProfileString: sets the key's value, creating the file,
// section and key as needed. A null key removes the whole section; a null
// value removes the key. Other lines keep their text and order. The file is
// replaced atomically and keeps its permission bits; a new file is created
// with `newFileMode` (before the umask). Returns false when it cannot be written.
bool WriteString(const char* section, const char* key, const char* value, const std::string& path,
                 unsigned newFileMode = 0644);
bool WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const std::wstring& path,
                 unsigned newFileMode = 0644);

// Names of all sections, and of the keys of one section, in file order.
std::vector<std::string> SectionNames(const std::string& path);
std::vector<std::string> KeyNames(const std::string& section, const std::string& path);

}  // namespace lunoq::profile
