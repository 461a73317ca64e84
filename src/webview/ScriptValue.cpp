/*
 * Converts values in both directions between page script and the host. ParseVariant turns one
 * script value into a VARIANT that the caller owns and clears, while BuildScriptCall turns the
 * host's VARIANTs into the text of a script call, passing its strings through QuoteScriptString.
 * The functions keep no state between calls.
 */
#include "ScriptValue.h"

#include "helper/LogFile.h"

bool ParseVariant(const ScriptValue& value, VARIANT* out) {
  if (!out) return false;
  VariantInit(out);
  switch (value.type) {
    case ScriptValue::Type::Null:
      out->vt = VT_NULL;
      break;
    case ScriptValue::Type::Boolean:
      *out = MakeBoolVariant(value.boolValue);
      break;
    case ScriptValue::Type::Integer:
      *out = MakeIntVariant(value.intValue, VT_INT);
      break;
    case ScriptValue::Type::Number:
      *out = MakeDoubleVariant(value.doubleValue);
      break;
    case ScriptValue::Type::Text: {
      std::u16string_view text(value.text);
      // Without a NUL, find gives npos and the whole text stays; "ab", NUL, "cd" becomes "ab".
      text = text.substr(0, text.find(u'\0'));
      *out = MakeStringVariant(text);
      break;
    }
    // List and Dictionary end here with `out` still VT_EMPTY from VariantInit, so the result is
    // false.
    default:
      GetLogFile()->WriteLogW(kLogError, L"ParseVariant: Unknown type=%d ###########", int(value.type));
      break;
  }
  return out->vt != VT_EMPTY;
}

std::wstring QuoteScriptString(std::wstring_view text) {
  std::wstring out = L"'";
  for (wchar_t c : text) {
    switch (c) {
      // A raw backslash would join with the next character, and a raw apostrophe would end the
      // literal: it's becomes 'it\'s'.
      case L'\\':
        out += L"\\\\";
        break;
      case L'\'':
        out += L"\\'";
        break;
      case L'\r':
        out += L"\\r";
        break;
      case L'\n':
        out += L"\\n";
        break;
      default:
        out += c;
        break;
    }
  }
  out += L'\'';
  return out;
}

bool BuildScriptCall(const wchar_t* name, int argc, const VARIANT* argv, std::wstring& text) {
  if (name) text += name;
  text += L'(';
  for (int i = 0; i < argc; ++i) {
    const VARIANT& arg = argv[i];
    std::wstring piece;
    switch (arg.vt) {
      case VT_I4:
      case VT_INT:
        piece = L"'" + std::to_wstring(arg.intVal) + L"'";
        break;
      case VT_BSTR:
        piece = QuoteScriptString(VariantText(arg));
        break;
      case VT_BOOL:
        piece = arg.boolVal ? L"true" : L"false";
        break;
      // VT_R8 and VT_NULL land here too, although ParseVariant can produce them.
      default:
        return false;
    }
    if (i > 0) text += L',';
    text += piece;
  }
  text += L')';
  return true;
}
