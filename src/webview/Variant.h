// The small VARIANT of the browser plug-in: the value kinds that cross
// between page script and the host, with length-prefixed 16-bit strings
// (BSTR) as the host's COM-style callers expect them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using BSTR = char16_t*;

enum : uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_INT = 22,
};

struct VARIANT {
  uint16_t vt;
  uint16_t reserved1;
  uint16_t reserved2;
  uint16_t reserved3;
  union {
    int32_t lVal;
    int32_t intVal;
    int16_t boolVal;
    double dblVal;
    BSTR bstrVal;
    uint8_t bytes[8];
  };
};
static_assert(sizeof(VARIANT) == 16, "VARIANT is a type word, padding and one 8-byte value");

// A new string of `length` units copied from `text` (null text: zeroed units);
// null only when length is negative. Freed with SysFreeString.
BSTR SysAllocStringLen(const char16_t* text, int32_t length);
BSTR SysAllocString(std::u16string_view text);
void SysFreeString(BSTR text);
// Units of a string made by SysAllocStringLen; 0 for null.
uint32_t SysStringLen(BSTR text);

void VariantInit(VARIANT* v);
// Releases what the value owns and leaves it VT_EMPTY.
void VariantClear(VARIANT* v);
// Full copy: a string gets its own copy. `dest` is cleared first.
void VariantCopy(VARIANT* dest, const VARIANT* src);

// Value builders for hosts and tests.
VARIANT MakeIntVariant(int32_t value, uint16_t vt = VT_INT);
VARIANT MakeBoolVariant(bool value);
VARIANT MakeDoubleVariant(double value);
VARIANT MakeStringVariant(std::u16string_view text);
VARIANT MakeStringVariant(std::wstring_view text);
// The text of a VT_BSTR value as a wide string; empty for other kinds.
std::wstring VariantText(const VARIANT& v);
