// The per-user registry store: keys and typed values kept in one file under
// the user's configuration folder ($XDG_CONFIG_HOME, default ~/.config),
// "lunoq/registry", mode 0600. Values keep their type word and their raw
// bytes exactly as written: a text-typed value holding 01 00 00 00 stays
// those four bytes and is not the text "1".
//
// Key paths use "\" between their parts ("Software\Marvane\Auth"); leading,
// trailing and doubled separators are ignored. Key paths and value names
// compare without regard to case and keep the case they were written with,
// as the registry does. An empty value name is the key's default value.
//
// Every call reads the file afresh and every change replaces it atomically
// under a lock, so several processes of the same user may share it. A file
// that cannot be parsed is never overwritten: changes then fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lunoq {

// Value types, with the registry's numbers.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

struct RegValue {
  std::wstring name;
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

class Registry {
 public:
  // A store kept in the given file.
  explicit Registry(std::string path);

  // The current user's store: UserConfigDir() + "lunoq/registry", the
  // folder taken when the object is first used.
  static Registry& CurrentUser();
  static std::string DefaultPath();

  const std::string& Path() const { return m_path; }

  bool KeyExists(std::wstring_view key) const;
  // Creates the key and its missing parents; true when it exists afterwards.
  bool CreateKey(std::wstring_view key);
  // Deletes the key, its values and every key below it; false when missing.
  bool DeleteKeyTree(std::wstring_view key);
  // The names of the keys directly below the key, in the order they were created.
  std::vector<std::wstring> SubKeys(std::wstring_view key) const;

  // False when the key or the value is missing (or the store cannot be read).
  bool GetValue(std::wstring_view key, std::wstring_view name, RegValue* value) const;
  // Creates the key when missing; replaces a value of the same name in place.
  bool SetValue(std::wstring_view key, std::wstring_view name, uint32_t type, const void* data, size_t size);
  // False when the key or the value is missing.
  bool DeleteValue(std::wstring_view key, std::wstring_view name);
  // The key's values in the order they were first written; false when the key is missing.
  bool EnumValues(std::wstring_view key, std::vector<RegValue>* values) const;

 private:
  std::string m_path;
};

// A text as the bytes of a text-typed value: UTF-16LE, with or without the
// terminating NUL.
std::vector<uint8_t> RegTextBytes(std::wstring_view text, bool withTerminator);
// The text of a text-typed value: UTF-16LE of half the byte length (an odd
// last byte ignored), less one terminating NUL when one is stored.
std::wstring RegBytesText(const std::vector<uint8_t>& data);

}  // namespace lunoq
