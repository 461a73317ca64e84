// Values between page script and the host, and the URL rules of the bridge.
#include <gtest/gtest.h>

#include "ScriptValue.h"
#include "UrlText.h"

namespace {

// One VARIANT serves all the cases. The scalar kinds own no memory and can simply be overwritten;
// the string has to be cleared before the next use.
TEST(ParseVariant, EachScriptValueKind) {
  VARIANT v;
  ASSERT_TRUE(ParseVariant(ScriptValue::OfBool(true), &v));
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, 1);  // 1, not -1
  ASSERT_TRUE(ParseVariant(ScriptValue::OfBool(false), &v));
  EXPECT_EQ(v.boolVal, 0);
  ASSERT_TRUE(ParseVariant(ScriptValue::OfInt(-7), &v));
  EXPECT_EQ(v.vt, VT_INT);
  EXPECT_EQ(v.intVal, -7);
  ASSERT_TRUE(ParseVariant(ScriptValue::OfDouble(2.5), &v));
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_EQ(v.dblVal, 2.5);
  ASSERT_TRUE(ParseVariant(ScriptValue::OfNull(), &v));
  EXPECT_EQ(v.vt, VT_NULL);

  // A string is cut at its first NUL, into a BSTR of that length.
  ASSERT_TRUE(ParseVariant(ScriptValue::OfText(std::u16string(u"ab\0cd", 5)), &v));
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(v.bstrVal), 2u);
  EXPECT_EQ(VariantText(v), L"ab");
  VariantClear(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);

  // Kinds without a VARIANT form are refused and leave VT_EMPTY, even a list whose only element
  // would convert by itself.
  ScriptValue dictionary;
  dictionary.type = ScriptValue::Type::Dictionary;
  EXPECT_FALSE(ParseVariant(dictionary, &v));
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_FALSE(ParseVariant(ScriptValue::OfList({ScriptValue::OfInt(3)}), &v));
  EXPECT_EQ(v.vt, VT_EMPTY);
}

// Clearing the source must leave the copy readable, which would fail if both held the same BSTR.
// For the same reason each is cleared on its own.
TEST(VariantCopy, StringsGetTheirOwnCopy) {
  VARIANT a = MakeStringVariant(std::wstring_view(L"über"));
  VARIANT b;
  VariantInit(&b);
  VariantCopy(&b, &a);
  ASSERT_NE(a.bstrVal, b.bstrVal);
  VariantClear(&a);
  EXPECT_EQ(VariantText(b), L"über");
  VariantClear(&b);
}

// A row of the table below. `text` is the expected output even where `ok` is false, and the
// VARIANTs own their strings until the loop clears them.
struct ScriptCallCase {
  const char* what;
  std::vector<VARIANT> args;
  bool ok;
  std::wstring text;
};

// Integers come out quoted and bools bare; apostrophes, backslashes and line breaks are escaped so
// that a text cannot end its own literal. A double makes the call fail with the text built so far
// left in place: 1 followed by 1.5 leaves f('1' without a closing bracket.
TEST(BuildScriptCall, FormsOfEachArgument) {
  const ScriptCallCase cases[] = {
      {"no arguments", {}, true, L"f()"},
      {"number and bool", {MakeIntVariant(5, VT_I4), MakeBoolVariant(true)}, true, L"f('5',true)"},
      {"number and apostrophe",
       {MakeIntVariant(7), MakeStringVariant(std::wstring_view(L"it's"))},
       true,
       L"f('7','it\\'s')"},
      {"trailing backslash", {MakeStringVariant(std::wstring_view(L"a\\"))}, true, L"f('a\\\\')"},
      {"line breaks", {MakeStringVariant(std::wstring_view(L"a\r\nb"))}, true, L"f('a\\r\\nb')"},
      {"false", {MakeBoolVariant(false)}, true, L"f(false)"},
      {"double stops", {MakeIntVariant(1), MakeDoubleVariant(1.5)}, false, L"f('1'"},
  };
  // The row is copied because VariantClear needs a VARIANT it can change. The copy shares its
  // BSTRs with the array, so the strings are freed once, here, and the array's rows must not be
  // used afterwards.
  for (auto c : cases) {
    std::wstring text;
    EXPECT_EQ(BuildScriptCall(L"f", int(c.args.size()), c.args.data(), text), c.ok) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
    for (auto& v : c.args) VariantClear(&v);
  }
}

// An origin is lower-cased and loses credentials, path, query and the scheme's default port: :80
// goes from http, while :8443 stays on https. The log form keeps the path but drops credentials,
// query and fragment. A file path is percent-decoded, so a%20b becomes "a b", and a file URL
// naming another host gives an empty path.
TEST(UrlText, OriginsAndLogForms) {
  EXPECT_EQ(webview::UrlOrigin(L"HTTP://User:Pw@Example.COM:80/a?b"), L"http://example.com");
  EXPECT_EQ(webview::UrlOrigin(L"https://h:8443/x"), L"https://h:8443");
  EXPECT_EQ(webview::UrlOrigin(L"about:blank"), L"");
  EXPECT_EQ(webview::UrlForLog(L"http://user:secret@h:1/p?key=k#f"), L"http://h:1/p");
  EXPECT_EQ(webview::FilePathOfUrl(L"file:///opt/a%20b/Map/g.html?x"), "/opt/a b/Map/g.html");
  EXPECT_EQ(webview::FilePathOfUrl(L"file://other/etc/passwd"), "");
}

// IPv6 addresses pass with or without brackets, but a port, user part, path, space, empty label or
// leading hyphen makes the name invalid.
TEST(UrlText, ProxyHostNames) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"proxy.example.com", true}, {L"127.0.0.1", true}, {L"[::1]", true},
      {L"fe80::1", true},           {L"", false},         {L"a b", false},
      {L"h;rm -rf", false},         {L"-bad.com", false}, {L"a..b", false},
      {L"h:8080", false},           {L"user@h", false},   {L"h/x", false},
  };
  for (auto [host, ok] : cases) EXPECT_EQ(webview::IsValidHostName(host), ok) << host;
}

}  // namespace
