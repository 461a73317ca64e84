/*
 * Converts the whole text first and then copies it through one bounded helper, so the caller's
 * buffer gets either the complete text or an empty one.
 */
#include "TextConvert.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "platform/Codepage.h"

namespace {

template <typename Out, typename In>
int CopyOut(const In& text, Out* target, int size) {
  if (size <= 0) return 0;
  // The NUL needs room too: "abc" fits a size of 4 and returns 4, while a size of 3 leaves "" and
  // returns 0.
  if (text.size() + 1 > static_cast<size_t>(size)) {
    target[0] = 0;
    return 0;
  }
  std::memcpy(target, text.data(), text.size() * sizeof(Out));
  target[text.size()] = 0;
  return static_cast<int>(text.size() + 1);
}

}  // namespace

int ConvertWideToUtf8(const wchar_t* source, char* target, int targetBytes) {
  if (!source || !target) return 0;
  return CopyOut(lunoq::WideToUtf8(source), target, targetBytes);
}

int ConvertWideToAnsi(const wchar_t* source, char* target, int targetBytes) {
  return ConvertWideToUtf8(source, target, targetBytes);
}

int ConvertAnsiToWide(const char* source, wchar_t* target, int targetChars) {
  if (!source || !target) return 0;
  return CopyOut(lunoq::Utf8ToWide(source), target, targetChars);
}
