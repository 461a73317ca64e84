// Readable texts of recorder log events and recording alarm types, from the
// language texts and a few fixed English texts, in UTF-8.
#pragma once

#include <string>

std::string BuildEventKindText(int kind);
std::string BuildAlarmText(int kind, int code, int state);
std::string BuildOperationText(int code);
std::string BuildIOAlarmText(int code, int state);
std::string BuildStatusText(int code);
// ioName: the name of a recording's IO field, of which at most 260 bytes
// are read; null, empty or only blanks: "I/O_n".
std::string BuildIOStatusText(int type, const char* ioName);

// The main window's device-event texts, asked first by BuildIOStatusText
// (none until the main window registers its builder).
using DeviceEventTextFn = std::string (*)(int value);
void SetDeviceEventTextProvider(DeviceEventTextFn fn);
