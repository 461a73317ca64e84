/*
 * Builds formatted text in two passes over one argument list: the first walks the format and adds
 * up an estimate, the second prints into a buffer of that size. The estimate has to take the
 * arguments in the order the print does, because one wrong step misreads all that follow. The
 * cached character pointer is set again whenever the stored string changes.
 */
#include "AnsiString.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/WideFormat.h"

namespace {

constexpr int kNumericItem = 32;  // room reserved for one numeric conversion

// Walks the format once, consuming the arguments as the conversions do, and
// returns the estimated length or -1.
int EstimateLength(const char* format, va_list args) {
  int total = 0;
  for (const char* p = format; *p; ++p) {
    // A "%%" counts as one character. A lone "%" at the end leaves p on the terminator, which the
    // switch rejects with -1 before the loop can step past it.
    if (*p != '%' || *++p == '%') {
      ++total;
      continue;
    }
    int item = 0, width = 0, precision = -1;
    bool haveWidth = false;
    for (;; ++p) {
      if (*p == '#') {
        item += 2;
      } else if (*p == '*') {
        width = va_arg(args, int);
        haveWidth = true;
      } else if (*p != '-' && *p != '+' && *p != '0' && *p != ' ') {
        break;
      }
    }
    if (!haveWidth) {
      width = 0;
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    if (width < 0) return -1;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        precision = 0;
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
      if (precision < 0) return -1;
    }
    char size = 0;
    if (*p == 'F' || *p == 'L' || *p == 'N' || *p == 'h' || *p == 'l') size = *p++;
    const int widthPlusPrecision = width + (precision > 0 ? precision : 0);
    switch (*p) {
      case 'c':
      case 'C':
        (void)va_arg(args, int);
        item += 2;
        break;
      case 's':
      case 'S': {
        int len;
        bool wide = *p == 'S' || size == 'l';
        if (wide) {
          const wchar_t* s = va_arg(args, const wchar_t*);
          len = s ? static_cast<int>(wcslen(s)) : 6;
        } else {
          const char* s = va_arg(args, const char*);
          len = s ? static_cast<int>(strlen(s)) : 6;
        }
        // An empty string still counts as 1; a null one was counted as 6, the length of "(null)".
        item += len < 1 ? 1 : len;
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'G':
        if (size == 'L') (void)va_arg(args, long double);
        else (void)va_arg(args, double);
        // "%20.15f" reserves 35 characters, "%8.2f" the minimum of 32.
        item += widthPlusPrecision > kNumericItem ? widthPlusPrecision : kNumericItem;
        break;
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'p':
        if (*p == 'p' || size == 'l') (void)va_arg(args, long);
        else (void)va_arg(args, int);
        item += widthPlusPrecision > kNumericItem ? widthPlusPrecision : kNumericItem;
        break;
      case 'n':
        (void)va_arg(args, void*);
        break;
      default:
        return -1;
    }
    if (*p == 'c' || *p == 'C' || *p == 's' || *p == 'S') {
      // "%8s" with "abc" grows from 3 to 8; "%.3s" with "hello" shrinks from 5 to 3.
      if (item < width) item = width;
      if (precision >= 0 && item > precision) item = precision;
    }
    total += item;
  }
  return total;
}

}  // namespace

int32_t CAnsiString::Format(const char* format, ...) {
  if (!format) return -1;
  va_list args;
  va_start(args, format);
  va_list counting;
  // Counting uses up its list, so it gets a copy and args still starts at the first argument for
  // vsnprintf.
  va_copy(counting, args);
  int estimate = EstimateLength(format, counting);
  va_end(counting);
  if (estimate < 0) {
    va_end(args);
    return -1;
  }
  std::vector<char> buffer(static_cast<size_t>(estimate) + 1, '\0');
  {
    std::string fmt = lunoq::TranslateNarrowFormat(format);
    lunoq::ScopedUtf8Locale utf8;
    vsnprintf(buffer.data(), buffer.size(), fmt.c_str(), args);
  }
  va_end(args);
  // Only now does the old content go, so an argument may point into this string. The copy ends at
  // the first NUL: "%d" with 7 stores "7", although 32 is returned.
  m_value = buffer.data();
  m_text = m_value.c_str();
  return estimate;
}

void CAnsiString::Replace(char oldChar, char newChar) {
  if (oldChar == newChar) return;
  for (char& c : m_value)
    if (c == oldChar) c = newChar;
  m_text = m_value.c_str();
}
