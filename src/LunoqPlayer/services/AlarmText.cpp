/*
 * Turns numeric event codes into display text, taken from the language texts or from fixed English
 * strings. BuildAlarmText passes a code to one of three builders by its kind, while
 * BuildIOStatusText is a separate entry that first asks a registered provider. The provider
 * pointer is the one piece of state kept here.
 */
#include "LunoqPlayer/services/AlarmText.h"

#include <cstring>

#include "LunoqPlayer/services/Language.h"
#include "utility/StringUtil.h"

namespace {

DeviceEventTextFn g_deviceEventText = nullptr;

std::string Text(int id) { return CLanguage::GetInstance()->GetString(id); }

}  // namespace

void SetDeviceEventTextProvider(DeviceEventTextFn fn) { g_deviceEventText = fn; }

std::string BuildEventKindText(int kind) {
  switch (kind) {
    case 1:
      return Text(292000);
    case 2:
      return Text(293000);
    case 3:
      return Text(291000);
    default:
      return {};
  }
}

std::string BuildAlarmText(int kind, int code, int state) {
  switch (kind) {
    case 1:
      return BuildOperationText(code);
    case 2:
      return BuildIOAlarmText(code, state);
    case 3:
      return BuildStatusText(code);
    default:
      return {};
  }
}

std::string BuildOperationText(int code) {
  // The two ranges use different offsets: 2001 becomes text 292001, 2101 becomes 293101. Code 2144
  // has no text and gives an empty string.
  if (code >= 2001 && code <= 2024) return Text(code + 290000);
  if (code >= 2101 && code <= 2143) return Text(code + 291000);
  if (code == 2145 || code == 2146) return Text(code + 291000);
  return {};
}

std::string BuildIOAlarmText(int code, int state) {
  std::string text;
  // The language-text ranges join up without a gap: 1001..1008 use 293001..293008, 1017..1020 use
  // 293009..293012, and 1101..1114 use 293013..293026.
  if (code >= 1001 && code <= 1008) {
    text = Text(code - 1001 + 293001);
  } else if (code >= 1009 && code <= 1016) {
    text = FormatStdString("IO_IN_%d", code - 1000);
  } else if (code >= 1017 && code <= 1020) {
    text = Text(code - 1017 + 293009);
  } else if (code >= 1101 && code <= 1114) {
    text = Text(code - 1101 + 293013);
  } else if (code == 1115) {
    text = "SIM Card Loss";
  } else if (code == 1116) {
    text = "Humidity Alarm";
  } else if (code == 1117) {
    text = "IO_OUT_1";
  } else if (code == 1118) {
    text = "IO_OUT_2";
  }
  // Any state but 0 and 1 leaves the name without a suffix; code 1009 with state 1 gives "IO_IN_9
  // start".
  if (state == 0) text += " end";
  if (state == 1) text += " start";
  return text;
}

std::string BuildStatusText(int code) {
  if (code >= 3001 && code <= 3003) return Text(code - 3001 + 291001);
  return {};
}

std::string BuildIOStatusText(int type, const char* ioName) {
  if (g_deviceEventText) {
    std::string device = g_deviceEventText(type);
    // An empty answer means the provider has no text for this type, so the built-in texts below
    // take over.
    if (!device.empty()) return device;
  }
  if (type >= 1001 && type <= 1008) {
    // strnlen bounds the read, so a name field filled to its end needs no terminator.
    std::string name = ioName ? std::string(ioName, strnlen(ioName, 260)) : std::string();
    if (name.find_first_not_of(" \t\r\n\v\f") == std::string::npos) name = FormatStdString("I/O_%d", type - 1000);
    return name + Text(10160);
  }
  switch (type) {
    case 1017:
      return Text(10024);
    case 1018:
      return Text(10025);
    case 1019:
      return Text(10026);
    case 1020:
      return Text(10038);
    default:
      break;
  }
  if (type >= 1101 && type <= 1114) return Text(type - 1101 + 293013);
  return Text(10160);
}
