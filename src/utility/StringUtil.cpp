/*
 * Formats, replaces, trims, splits and converts text, and reads and writes whole files. The wide
 * and narrow forms of replacing and trimming share one template each, so a change there affects
 * both. Failures show up as an empty string, a fallback value or false.
 */
#include "StringUtil.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "FileUtil.h"
#include "platform/WideFormat.h"
#include "xApplication.h"

std::wstring FormatStdWString(const wchar_t* format, ...) {
  if (!format) return {};
  std::wstring out;
  va_list args;
  va_start(args, format);
  int n = lunoq::VFormatWide(&out, format, args);
  va_end(args);
  if (n <= 0) return {};
  // A zero character can come from the arguments: "a%cb" with 0 produces three characters and is
  // cut to "a".
  size_t zero = out.find(L'\0');
  if (zero != std::wstring::npos) out.resize(zero);
  return out;
}

std::string FormatStdString(const char* format, ...) {
  if (!format) return {};
  std::string out;
  va_list args;
  va_start(args, format);
  int n = lunoq::VFormatNarrow(&out, format, args);
  va_end(args);
  if (n <= 0) return {};
  size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

namespace {

template <typename Str>
Str ReplaceAll(Str& text, const Str& search, const Str& replacement) {
  // An empty search text would match at each position and the loop would never end.
  if (search.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(search, pos)) != Str::npos) {
    text.replace(pos, search.size(), replacement);
    // Stepping over the inserted text keeps it from being searched again: "a" to "aa" turns "aba"
    // into "aabaa" and stops.
    pos += replacement.size();
  }
  return text;
}

}  // namespace

// The search and replacement texts are copies, so a caller may pass the edited string itself as
// either one.
std::wstring ReplaceAllW(std::wstring& text, std::wstring search, std::wstring replacement) {
  return ReplaceAll(text, search, replacement);
}

std::string ReplaceAllA(std::string& text, std::string search, std::string replacement) {
  return ReplaceAll(text, search, replacement);
}

namespace {

// Tabs are not blanks here: " \tx \n" becomes "\tx".
template <typename Text>
Text Trimmed(Text text) {
  auto blank = [](auto c) { return c == ' ' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

}  // namespace

std::wstring TrimWhitespace(std::wstring text) { return Trimmed(std::move(text)); }
std::string TrimWhitespace(std::string text) { return Trimmed(std::move(text)); }

// Existing entries in pieces are kept. Split at ",", "a,,b" gives "a", "" and "b", and "a," gives
// "a" and "". An empty separator gives the source as one piece.
void SplitByString(const std::string& source, std::vector<std::string>& pieces, std::string separator) {
  if (source.empty()) return;
  if (separator.empty()) {
    pieces.push_back(source);
    return;
  }
  size_t start = 0;
  for (;;) {
    size_t pos = source.find(separator, start);
    if (pos == std::string::npos) {
      pieces.push_back(source.substr(start));
      return;
    }
    pieces.push_back(source.substr(start, pos - start));
    start = pos + separator.size();
  }
}

int64_t StringToInt64(std::string text, int64_t fallback) {
  if (text.empty()) return fallback;
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would look
  // like a failure.
  errno = 0;
  long long value = strtoll(begin, &end, 10);
  // "42px" gives 42, while "px" leaves end at begin and gives the fallback.
  if (end == begin || errno == ERANGE) return fallback;
  return value;
}

std::string ToAnsi(const std::wstring& text) { return WideToAnsi(text); }

// Null gives an empty string, whereas "" goes through AnsiToWide and gives a single space.
std::wstring AnsiToWideStdString(const char* text) {
  if (!text) return {};
  return AnsiToWide(std::string(text));
}

std::string ReadTextFileA(std::string path) {
  if (!IsFileExistA(path)) return {};
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string out;
  if (fseek(f, 0, SEEK_END) == 0) {
    long size = ftell(f);
    if (size > 0 && fseek(f, 0, SEEK_SET) == 0) {
      std::string buffer(static_cast<size_t>(size), '\0');
      size_t got = fread(buffer.data(), 1, buffer.size(), f);
      // A short read keeps just the bytes that arrived. A byte-order mark at the start stays part
      // of the text.
      buffer.resize(got);
      size_t zero = buffer.find('\0');
      out = zero == std::string::npos ? buffer : buffer.substr(0, zero);
    }
  }
  fclose(f);
  return out;
}

bool WriteTextFileA(std::string path, std::string text, bool withBom, bool utf8) {
  FILE* f = fopen(path.c_str(), "w+b");
  if (!f) return false;
  bool ok = true;
  if (withBom && utf8) ok = fwrite("\xEF\xBB\xBF", 1, 3, f) == 3;
  if (ok && !text.empty()) ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the condition so that it runs even after a failed write. It also flushes
  // buffered bytes, so a write error may appear only here.
  ok = fclose(f) == 0 && ok;
  return ok;
}
