/*
 * Implements the value type that crosses between host and script, with its strings in blocks from
 * malloc. A BSTR points past its 4-byte length, so allocation, length and release must agree on
 * that offset. Each VARIANT owns its string: VariantInit comes before first use, VariantCopy
 * duplicates and VariantClear releases. The builders return values that the caller must clear.
 */
#include "Variant.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Codepage.h"

BSTR SysAllocStringLen(const char16_t* text, int32_t length) {
  if (length < 0) return nullptr;
  // A 4-byte length before the units and a terminating zero after them.
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + (size_t(length) + 1) * sizeof(char16_t)));
  if (!block) throw std::bad_alloc();
  uint32_t bytes = uint32_t(length) * sizeof(char16_t);
  // The prefix counts bytes without the terminator: 3 units store 6 in a block of 4 + 8 = 12
  // bytes.
  std::memcpy(block, &bytes, sizeof bytes);
  auto* units = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  if (text) std::memcpy(units, text, size_t(length) * sizeof(char16_t));
  else std::memset(units, 0, size_t(length) * sizeof(char16_t));
  units[length] = 0;
  return units;
}

BSTR SysAllocString(std::u16string_view text) { return SysAllocStringLen(text.data(), int32_t(text.size())); }

void SysFreeString(BSTR text) {
  // malloc's pointer lies 4 bytes before the units, so only strings made by SysAllocStringLen may
  // come here.
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(char16_t);
}

void VariantInit(VARIANT* v) {
  if (v) std::memset(v, 0, sizeof *v);
}

// The value must have been initialised, since a stray type word of VT_BSTR would free a wild
// pointer.
void VariantClear(VARIANT* v) {
  if (!v) return;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  VariantInit(v);
}

void VariantCopy(VARIANT* dest, const VARIANT* src) {
  // A self-copy leaves early, because clearing dest would free the string about to be copied.
  if (!dest || dest == src) return;
  VariantClear(dest);
  if (!src) return;
  *dest = *src;
  // The plain assignment made both values share one pointer; this replaces it with a copy. A null
  // string becomes an empty one.
  if (src->vt == VT_BSTR) dest->bstrVal = SysAllocStringLen(src->bstrVal, int32_t(SysStringLen(src->bstrVal)));
}

VARIANT MakeIntVariant(int32_t value, uint16_t vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.intVal = value;
  return v;
}

VARIANT MakeBoolVariant(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  // True is 1 here, not the -1 of COM's VARIANT_TRUE.
  v.boolVal = value ? 1 : 0;
  return v;
}

VARIANT MakeDoubleVariant(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

VARIANT MakeStringVariant(std::u16string_view text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

VARIANT MakeStringVariant(std::wstring_view text) { return MakeStringVariant(lunoq::WideToUtf16(text)); }

std::wstring VariantText(const VARIANT& v) {
  if (v.vt != VT_BSTR || !v.bstrVal) return {};
  // The length comes from the prefix, so a NUL inside the text does not end it.
  return lunoq::Utf16ToWide(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)));
}
