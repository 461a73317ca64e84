// Readable texts of recorder log events and recording alarm types, from the
// language texts and a few fixed English texts.
#pragma once

#include <string>

std::wstring BuildEventKindText(int kind);
std::wstring BuildAlarmText(int kind, int code, int state);
std::wstring BuildOperationText(int code);
std::wstring BuildIOAlarmText(int code, int state);
std::wstring BuildStatusText(int code);
std::wstring BuildIOStatusText(int type, const wchar_t* ioName);
std::wstring BuildIOStatusTextA(int type, const char* ioName);

// The main window's device-event texts, asked first by BuildIOStatusText
// (none until the main window registers its builder).
using DeviceEventTextFn = std::wstring (*)(int value);
void SetDeviceEventTextProvider(DeviceEventTextFn fn);
