// A small narrow string with a printf-style Format that sizes its buffer from
// an estimate of the longest text the format can produce.
#pragma once

#include <cstdint>
#include <string>

class CAnsiString {
 public:
  CAnsiString() : m_text(m_value.c_str()) {}
  CAnsiString(const CAnsiString& other) : m_value(other.m_text), m_text(m_value.c_str()) {}
  CAnsiString& operator=(const CAnsiString& other) {
    if (this != &other) {
      m_value = other.m_text;
      m_text = m_value.c_str();
    }
    return *this;
  }

  operator const char*() const { return m_text; }
  const char* GetString() const { return m_value.c_str(); }

  // Replaces the content with the formatted text. Returns the estimated
  // length, or -1 (content unchanged) for a null format or a construct the
  // estimate does not accept (an unknown conversion, a negative width).
  int32_t Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Replaces every occurrence of one character by another.
  void Replace(char oldChar, char newChar);

 private:
  std::string m_value;
  const char* m_text;
};
