// Everyday text work: formatting, replacing, trimming, splitting, numbers,
// conversions and whole-file reads and writes. No state, no logging; every
// outcome is in the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// printf-style formatting; "%s" takes a wide argument in the wide form.
// A null format, or values that cannot be formatted, give an empty string;
// the result stops at the first zero character produced.
std::wstring FormatStdWString(const wchar_t* format, ...);
std::string FormatStdString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces every occurrence, left to right, in the text itself, and returns a
// copy of the outcome. An empty search text changes nothing.
std::wstring ReplaceAllW(std::wstring& text, std::wstring search, std::wstring replacement);
std::string ReplaceAllA(std::string& text, std::string search, std::string replacement);

// The text without leading and trailing spaces, line feeds and carriage returns.
std::wstring TrimWhitespace(std::wstring text);
std::string TrimWhitespace(std::string text);

// Appends the pieces between separators; k separators give k + 1 pieces;
// an empty source appends nothing.
void SplitByString(const std::string& source, std::vector<std::string>& pieces, std::string separator);

// The decimal value at the start of the text, or the fallback when there is
// none or it lies outside the signed 64-bit range.
int64_t StringToInt64(std::string text, int64_t fallback);

std::string ToAnsi(const std::wstring& text);
std::wstring AnsiToWideStdString(const char* text);

// The file's bytes up to its first zero byte; empty when it cannot be read.
std::string ReadTextFileA(std::string path);
// Writes the text as the whole file, led by the UTF-8 byte-order mark when
// both flags are set. False when the file cannot be opened or fully written.
bool WriteTextFileA(std::string path, std::string text, bool withBom, bool utf8);
