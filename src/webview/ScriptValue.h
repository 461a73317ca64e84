// Values between page script and the plug-in: what the render-side bridge
// sends for each call argument, and the conversions to and from the host's
// VARIANTs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Variant.h"

struct ScriptValue {
  enum class Type { Null, Boolean, Integer, Number, Text, List, Dictionary };
  Type type = Type::Null;
  bool boolValue = false;
  int32_t intValue = 0;
  double doubleValue = 0;
  std::u16string text;
  std::vector<ScriptValue> list;

  static ScriptValue OfNull() { return {}; }
  static ScriptValue OfBool(bool b) {
    ScriptValue v;
    v.type = Type::Boolean;
    v.boolValue = b;
    return v;
  }
  static ScriptValue OfInt(int32_t i) {
    ScriptValue v;
    v.type = Type::Integer;
    v.intValue = i;
    return v;
  }
  static ScriptValue OfDouble(double d) {
    ScriptValue v;
    v.type = Type::Number;
    v.doubleValue = d;
    return v;
  }
  static ScriptValue OfText(std::u16string s) {
    ScriptValue v;
    v.type = Type::Text;
    v.text = std::move(s);
    return v;
  }
  static ScriptValue OfList(std::vector<ScriptValue> items) {
    ScriptValue v;
    v.type = Type::List;
    v.list = std::move(items);
    return v;
  }
};

// One script value as a VARIANT: null, bool (boolVal 1 or 0), int (VT_INT),
// double, string (cut at its first NUL); any other kind leaves `out`
// VT_EMPTY with a log line. True when `out` is not VT_EMPTY.
bool ParseVariant(const ScriptValue& value, VARIANT* out);

// Appends name(arg,arg,...) to `text`: numbers quoted as '7', strings as
// script string literals, booleans as true/false. False for any other kind,
// with `text` keeping what was appended so far.
bool BuildScriptCall(const wchar_t* name, int argc, const VARIANT* argv, std::wstring& text);

// A script string literal between apostrophes that yields exactly `text`.
std::wstring QuoteScriptString(std::wstring_view text);
