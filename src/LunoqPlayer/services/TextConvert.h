// Conversions of a NUL-terminated text into a caller's buffer between wide
// strings and the narrow texts of the engine, the map library and the
// operation log. The narrow system encoding is UTF-8, so the "Ansi" forms
// and the UTF-8 form agree.
#pragma once

// Each returns the units written including the terminating NUL, or 0 when
// the source or target is null (target untouched) or the target is too small
// for the whole text (the target then holds an empty text).
int ConvertWideToAnsi(const wchar_t* source, char* target, int targetBytes);
int ConvertWideToUtf8(const wchar_t* source, char* target, int targetBytes);
int ConvertAnsiToWide(const char* source, wchar_t* target, int targetChars);
