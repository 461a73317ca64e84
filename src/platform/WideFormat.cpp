#include "WideFormat.h"

#include <locale.h>

#include <cerrno>
#include <algorithm>
#include <cwchar>
#include <vector>

namespace lunoq {

namespace {

// The UTF-8 character type, made once per module and freed when the module
// unloads (a plug-in closed with dlclose would otherwise leave it behind).
class Utf8LocaleHolder {
 public:
  Utf8LocaleHolder() {
    m_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!m_locale) m_locale = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
  }
  ~Utf8LocaleHolder() {
    if (m_locale) freelocale(m_locale);
  }
  Utf8LocaleHolder(const Utf8LocaleHolder&) = delete;
  Utf8LocaleHolder& operator=(const Utf8LocaleHolder&) = delete;
  locale_t Get() const { return m_locale; }

 private:
  locale_t m_locale;
};

locale_t Utf8Locale() {
  static const Utf8LocaleHolder holder;
  return holder.Get();
}

template <typename Ch>
bool IsSpecChar(Ch c) {
  return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || (c >= '1' && c <= '9') || c == '.' || c == '*' ||
         c == '\'';
}

// Rewrites %s/%c (and %S/%C) per the traditional Windows rules. `wideDefault`
// says whether a bare %s means a wide argument.
template <typename Ch>
std::basic_string<Ch> Translate(const Ch* format, bool wideDefault) {
  std::basic_string<Ch> out;
  if (!format) return out;
  for (const Ch* p = format; *p; ++p) {
    out += *p;
    if (*p != '%') continue;
    ++p;
    if (*p == '%') {
      out += *p;
      continue;
    }
    while (*p && IsSpecChar(*p)) out += *p++;
    // Length modifiers: an explicit h or l on s/c decides the width itself.
    bool explicitNarrow = false, explicitWide = false;
    if (*p == 'h' && (p[1] == 's' || p[1] == 'c' || p[1] == 'S' || p[1] == 'C')) {
      explicitNarrow = true;
      ++p;
    } else if ((*p == 'l' || *p == 'w') && (p[1] == 's' || p[1] == 'c' || p[1] == 'S' || p[1] == 'C')) {
      explicitWide = true;
      ++p;
    } else {
      while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q' || *p == 'j' || *p == 'z' || *p == 't') out += *p++;
      if (*p == 'I' && p[1] == '6' && p[2] == '4') {  // %I64d: a 64-bit integer
        out += 'l';
        out += 'l';
        p += 3;
      }
    }
    if (!*p) break;
    Ch conv = *p;
    bool isStr = conv == 's' || conv == 'S';
    bool isChr = conv == 'c' || conv == 'C';
    if (isStr || isChr) {
      bool upper = conv == 'S' || conv == 'C';
      bool wide = explicitWide ? true : explicitNarrow ? false : (upper ? !wideDefault : wideDefault);
      if (wide) out += 'l';
      out += isStr ? Ch('s') : Ch('c');
    } else {
      out += conv;
    }
  }
  return out;
}

}  // namespace

ScopedUtf8Locale::ScopedUtf8Locale() : m_previous(nullptr) {
  if (locale_t loc = Utf8Locale()) m_previous = uselocale(loc);
}

ScopedUtf8Locale::~ScopedUtf8Locale() {
  if (m_previous) uselocale(static_cast<locale_t>(m_previous));
}

std::wstring TranslateWideFormat(const wchar_t* format) { return Translate(format, true); }
std::string TranslateNarrowFormat(const char* format) { return Translate(format, false); }

int VFormatWide(std::wstring* out, const wchar_t* format, va_list args) {
  out->clear();
  if (!format) return -1;
  std::wstring fmt = TranslateWideFormat(format);
  ScopedUtf8Locale utf8;
  // vswprintf cannot count, so grow the buffer until the text fits, up to a
  // bound. It also answers -1 for a narrow argument that is not UTF-8: that
  // ends the text where the bad argument begins, marked by a replacement
  // character, without growing the buffer further.
  std::vector<wchar_t> buf(512);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    buf[0] = L'\0';
    errno = 0;
    int n = vswprintf(buf.data(), buf.size(), fmt.c_str(), copy);
    const int error = errno;
    va_end(copy);
    if (n >= 0) {
      out->assign(buf.data(), static_cast<size_t>(n));
      return n;
    }
    // A full buffer may hide text before the bad argument: grow first.
    const size_t sofar = wcsnlen(buf.data(), buf.size() - 1);
    if (error == EILSEQ && (sofar < buf.size() - 1 || buf.size() > kMaxWideFormatUnits)) {
      out->assign(buf.data(), sofar);
      *out += L'\uFFFD';
      return static_cast<int>(out->size());
    }
    if (buf.size() > kMaxWideFormatUnits) return -1;
    buf.resize(std::min(buf.size() * 4, kMaxWideFormatUnits + 1));
  }
}

int VFormatNarrow(std::string* out, const char* format, va_list args) {
  out->clear();
  if (!format) return -1;
  std::string fmt = TranslateNarrowFormat(format);
  ScopedUtf8Locale utf8;
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, fmt.c_str(), copy);
  va_end(copy);
  if (n < 0) return -1;
  out->resize(static_cast<size_t>(n) + 1);
  va_copy(copy, args);
  vsnprintf(out->data(), out->size(), fmt.c_str(), copy);
  va_end(copy);
  out->resize(static_cast<size_t>(n));
  return n;
}

}  // namespace lunoq
