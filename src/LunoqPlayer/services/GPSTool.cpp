/*
 * Turns GPS and status records into display text, and separately lists recording files in a
 * folder. BuildMapInfoHtml ties the text side together: it scales the raw speed and angle, calls
 * the speed, mileage, position and status formatters, and escapes their results into one HTML
 * string. Positions pass through CorrectPosition, which relies on the two function pointers stored
 * by SetMapCorrection. Overloads without a settings argument read the settings store at the call.
 * FindRecorderFiles tidies the folder name for EnumRecorderFiles, which filters entries by name,
 * type and, on request, alarm mark.
 */
#include "LunoqPlayer/services/GPSTool.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "helper/Helpers.h"
#include "platform/Codepage.h"
#include "platform/Path.h"
#include "utility/StringUtil.h"

namespace {

// Null until SetMapCorrection stores a function; CorrectPosition tests each pointer before calling
// it.
MapConvertGpsFn g_convertGps = nullptr;
MapFixGpsFn g_fixGps = nullptr;

// In fnmatch each star matches a run of any length, so this only asks for H, a hyphen and a dot in
// that order: "H1-2.avi" passes. The exact lengths are checked in GetRecorderFileName.
constexpr const char* kRecorderPattern = "H********-************.***";

std::string Text(int id) { return CLanguage::GetInstance()->GetString(id); }

std::string Coord(double v) { return FormatStdString("%.07f", v); }

// The map library's correction of one position; false when none applies.
bool CorrectPosition(double lng, double lat, const GpsTextSettings& s, double& outLng, double& outLat) {
  outLng = 0;
  outLat = 0;
  // Map type 3 uses the convert function whatever fixGps says; types 0 and 9 use the fix function,
  // and only with fixGps set. Other types get no correction.
  if (s.mapType != 0 && s.mapType != 9) {
    if (s.mapType != 3 || !g_convertGps) return false;
    return g_convertGps(0, lng, lat, 2, &outLng, &outLat) == 0;
  }
  if (!s.fixGps || !g_fixGps) return false;
  return g_fixGps(lng, lat, &outLng, &outLat) == 0;
}

// Looks at the raw bytes, so one non-zero byte anywhere makes the record count as filled.
bool IsAllZero(const ST_BFrameStatus& status) {
  const auto* p = reinterpret_cast<const uint8_t*>(&status);
  for (size_t i = 0; i < sizeof status; ++i) {
    if (p[i]) return false;
  }
  return true;
}

}  // namespace

void SetMapCorrection(MapConvertGpsFn convert, MapFixGpsFn fix) {
  g_convertGps = convert;
  g_fixGps = fix;
}

GpsTextSettings CurrentGpsTextSettings() {
  CSetting* s = CSetting::GetInstance();
  // The order must match the fields of GpsTextSettings: mapType, fixGps, hk1980.
  return {s->m_nMapType, s->m_nFixGps, s->m_nHk1980};
}

double DegToRad(double degrees) { return degrees * std::acos(-1.0) / 180.0; }

// phi is in radians. The result is 0 at the equator and changes sign with phi.
double MeridianArcLength(double phi) {
  return 6378388.0 *
         (0.998317214012052 * phi - 0.00252523822314607 * std::sin(2 * phi) + 2.64810306004087e-6 * std::sin(4 * phi));
}

void LatLonToHK1980Grid(double lat, double lon, int& northing, int& easting) {
  // The two shifts are in degrees, so they must be added before the conversion to radians.
  double phi = DegToRad(lat + 0.0015277777777777779);
  double lambda = DegToRad(lon - 0.002444444444444445);
  double dl = lambda - DegToRad(114.17855555555556);
  double m = MeridianArcLength(phi);
  double c = std::cos(phi), s = std::sin(phi), t = std::tan(phi);
  const double nu = 6381480.5;
  // Adding 0.5 before the cast rounds positive results to the nearest whole number. With lon
  // 114.181, dl is practically 0, so only the constant remains and easting becomes 836694.
  northing = static_cast<int>((m - 2468395.723 + nu * s * c * dl * dl / 2) * 1 + 819069.8 + 0.5);
  easting =
      static_cast<int>((nu * dl * c + nu * c * c * c * dl * dl * dl * (1.00340256 - t * t) / 6) * 1 + 836694.05 + 0.5);
}

int FormatLatLonText(const ST_BFrameGps& gps, std::string& lonText, std::string& latText,
                     const GpsTextSettings& settings) {
  // An invalid fix returns 0 and leaves both texts as the caller passed them.
  if (gps.bGpsValid == 0) return 0;
  lonText = Coord(gps.lng);
  latText = Coord(gps.lat);
  double lng = 0, lat = 0;
  // The raw texts are already in place, so a failed correction needs no handling. The hk1980
  // setting plays no part in this method.
  if (CorrectPosition(gps.lng, gps.lat, settings, lng, lat)) {
    lonText = Coord(lng);
    latText = Coord(lat);
  }
  return 1;
}

int FormatLatLonText(const ST_BFrameGps& gps, std::string& lonText, std::string& latText) {
  return FormatLatLonText(gps, lonText, latText, CurrentGpsTextSettings());
}

int FormatPositionText(const ST_BFrameGps& gps, std::string& lonText, std::string& latText, std::string& lonLabel,
                       std::string& latLabel, const GpsTextSettings& settings) {
  if (gps.bGpsValid == 0) return 0;
  // The grid takes the raw position and returns before any map correction. Easting goes into the
  // longitude text, northing into the latitude text.
  if (settings.hk1980) {
    int northing = 0, easting = 0;
    LatLonToHK1980Grid(gps.lat, gps.lng, northing, easting);
    lonLabel = "mE";
    latLabel = "mN";
    lonText = std::to_string(easting);
    latText = std::to_string(northing);
    return 1;
  }
  // Exactly 0 is labelled W or S, because only values above 0 get E or N.
  lonLabel = gps.lng > 0 ? "E" : "W";
  latLabel = gps.lat > 0 ? "N" : "S";
  lonText = Coord(std::fabs(gps.lng));
  latText = Coord(std::fabs(gps.lat));
  double lng = 0, lat = 0;
  if (CorrectPosition(gps.lng, gps.lat, settings, lng, lat)) {
    // The sign follows the raw value, as the label does, so the two agree: raw -73.5 corrected to
    // -73.4 prints 73.4000000 with W.
    lonText = Coord(gps.lng > 0 ? lng : -lng);
    latText = Coord(gps.lat > 0 ? lat : -lat);
  }
  return 1;
}

int FormatPositionText(const ST_BFrameGps& gps, std::string& lonText, std::string& latText, std::string& lonLabel,
                       std::string& latLabel) {
  return FormatPositionText(gps, lonText, latText, lonLabel, latLabel, CurrentGpsTextSettings());
}

std::string FormatSpeedText(int value, int mile, int divisor) {
  if (divisor <= 0) return {};
  if (mile) return FormatStdString("%.2f", value / 1.6 / divisor) + " mp/h";
  return FormatStdString("%.2f", static_cast<double>(value) / divisor) + " km/h";
}

// raw is in hundredths of km/h: 16093 gives 160.93, or 100 for unit 1.
double SpeedToUnit(int raw, int unit) {
  double v = raw / 100.0;
  return unit == 1 ? v / 1.6093 : v;
}

// Adding 22 centres the 45-degree sectors on their directions, and the mask wraps the last half
// sector to 0: 22 gives 0, 23 gives 1, 337 gives 7, and 338 gives 8, which becomes 0.
int GetDirectionIndex(int angle) { return ((angle + 22) / 45) & 7; }

// The eight direction texts must keep consecutive ids, 20077 to 20084, in index order.
std::string GetDirectionText(int angle) { return Text(20077 + GetDirectionIndex(angle)); }

std::string FormatDirectionText(int valid, int angle) { return valid ? GetDirectionText(angle) : Text(20085); }

std::string FormatSpeedDirectionText(uint32_t speedTenths, int unit, int directionValid, int angle) {
  // 805 tenths give "80.50 km/h"; the mile branch works from whole km/h, so it divides 80 and
  // gives "49.71 mp/h".
  std::string speed = unit == 1 ? FormatStdString("%0.2f mp/h", static_cast<double>(speedTenths / 10) / 1.6093)
                                : FormatStdString("%0.2f km/h", speedTenths / 10.0);
  return FormatStdString("%s(%s)", speed.c_str(), FormatDirectionText(directionValid, angle).c_str());
}

std::string FormatMileageText(uint32_t distance, int unit) {
  float km = static_cast<float>(distance) / 1000.0f;
  return FormatStdString("%0.2f %s", static_cast<double>(km), unit == 1 ? "mp" : "km");
}

void AppendWithComma(std::string& list, const std::string& item) {
  // Skipping empty items keeps doubled or leading commas out of the list.
  if (item.empty()) return;
  if (!list.empty()) list += ",";
  list += item;
}

void AppendAccStatusText(int ignition, std::string& list) {
  // Any value other than 1 selects the second text, so unknown states read the same as 0.
  AppendWithComma(list, Text(ignition == 1 ? 62006 : 62007));
}

void AppendBrakeTurnText(const ST_BFrameStatus& status, std::string& list) {
  if (status.Brake) AppendWithComma(list, Text(63000));
  // Winker is a bit mask, so a value of 3 adds both texts.
  if (status.Winker & 1) AppendWithComma(list, Text(63001));
  if (status.Winker & 2) AppendWithComma(list, Text(63002));
}

void BuildVehicleStatusText(const ST_BFrameGps&, const ST_BFrameStatus& status, std::string& list, std::string&) {
  AppendAccStatusText(status.AccStatus, list);
  AppendBrakeTurnText(status, list);
}

double ClampRatioToByte(int a, int b) {
  auto den = static_cast<int16_t>(b);
  // Tested after narrowing, because a b such as 65536 becomes 0 only then and would otherwise be
  // the divisor.
  if (den == 0) return 0;
  double v = static_cast<double>(static_cast<int16_t>(a)) / den;
  if (v < 0) return 0;
  if (v > 255) return 255;
  return v;
}

std::string HtmlEscape(const std::string& text) {
  std::string out;
  // One pass over the input never escapes its own output again. Going byte by byte suits UTF-8,
  // whose multi-byte sequences contain none of these ASCII characters.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string BuildMapInfoHtml(const ST_BFrameGps& gps, const ST_BFrameStatus& status, const lunoq::SystemTime& time,
                             const std::string& textA, const std::string& textB, const GpsTextSettings& settings) {
  std::string html;
  // Escapes label and value itself, so callers must pass plain text; text escaped beforehand would
  // show its references literally.
  auto line = [&html](int label, const std::string& value) {
    html += "<span class=\"b\">" + HtmlEscape(Text(label)) + ":" + "</span>" + HtmlEscape(value) + "<br/>";
  };
  line(10153, SystemTimeToText(time));
  bool statusZero = IsAllZero(status);
  // An all-zero status says nothing about the direction, so the angle is then shown as valid
  // instead of trusting its zero flag.
  int directionValid = statusZero ? 1 : status.SpeedValid;
  // usSpeed is in hundredths and usGpsAngle in hundredths of a degree: 8050 becomes 805 tenths,
  // and 9000 becomes 90 degrees, direction index 2.
  std::string speed = FormatSpeedDirectionText(gps.usSpeed / 10, gps.cSpeedUnit, directionValid, gps.usGpsAngle / 100);
  if (!speed.empty()) line(11112, speed);
  if (gps.drivenDistance != 0)
    line(11180, FormatMileageText(static_cast<uint32_t>(gps.drivenDistance), gps.cSpeedUnit));
  if (!textB.empty()) line(11179, textB);
  if (!textA.empty()) line(11111, textA);
  std::string lonText, latText, lonLabel, latLabel;
  if (FormatPositionText(gps, lonText, latText, lonLabel, latLabel, settings))
    line(10037, latText + latLabel + "," + " " + lonText + lonLabel);
  // Without this test an empty record would still print the ignition text for a value other than
  // 1.
  if (!statusZero) {
    std::string list, second;
    BuildVehicleStatusText(gps, status, list, second);
    if (!second.empty()) line(10160, second);
    if (!list.empty()) line(10157, list);
  }
  return html;
}

std::string BuildMapInfoHtml(const ST_BFrameGps& gps, const ST_BFrameStatus& status, const lunoq::SystemTime& time,
                             const std::string& textA, const std::string& textB) {
  return BuildMapInfoHtml(gps, status, time, textA, textB, CurrentGpsTextSettings());
}

// The result points into path and lives only as long as it. A bare name without a separator gives
// null, and a backslash counts only when the path has no "/".
const char* GetRecorderFileName(const char* path) {
  if (!path) return nullptr;
  const char* sep = std::strrchr(path, '/');
  if (!sep) sep = std::strrchr(path, '\\');
  if (!sep) return nullptr;
  const char* name = sep + 1;
  size_t len = std::strlen(name);
  // 1 + 8 + 1 + 12 + 1 + 3 makes 26; 27 leaves room for one more character.
  if (len != 26 && len != 27) return nullptr;
  if (name[9] != '-') return nullptr;
  return name;
}

bool IsAlarmRecordingName(const char* path) {
  const char* name = GetRecorderFileName(path);
  if (!name) return false;
  // Index 18 is the ninth of the twelve characters after the hyphen; the length check above keeps
  // it in range.
  if (std::strncmp(name, "DAT-", 4) != 0) return name[18] == 'A';
  std::vector<std::string> pieces;
  SplitString(name, '-', pieces);
  if (pieces.size() <= 4) return false;
  // atoi stops at the dot, so a fifth piece "3.avi" reads as 3, which is odd and means alarm.
  return (std::atoi(pieces[4].c_str()) % 2) != 0;
}

// Appends to list in directory order, without sorting or entering sub-folders. The folder must end
// with "/" because names are joined to it directly.
void EnumRecorderFiles(const std::string& folder, const std::string& pattern, std::vector<RecorderPath>& list,
                       int alarmOnly) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    std::string full = folder + name;
    struct stat st {};
    if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (name.size() < 4) continue;
    std::string ext = lunoq::LowerExtension(name);
    if (ext != ".avi" && ext != ".264") continue;
    // Leaves room for the terminating zero, so the longest path kept is 263 bytes; longer ones are
    // skipped, not cut.
    if (full.size() >= sizeof(RecorderPath)) continue;
    if (alarmOnly && !IsAlarmRecordingName(full.c_str())) continue;
    RecorderPath entry{};
    std::memcpy(entry.data(), full.c_str(), full.size());
    list.push_back(entry);
  }
  closedir(dir);
}

void FindRecorderFiles(const std::string& folder, std::vector<RecorderPath>& list, int alarmOnly) {
  std::string narrow = folder;
  for (auto& c : narrow) {
    if (c == '\\') c = '/';
  }
  // An empty folder stays empty and means the current directory; adding "/" would turn it into the
  // root.
  if (!narrow.empty() && narrow.back() != '/') narrow += '/';
  EnumRecorderFiles(narrow, kRecorderPattern, list, alarmOnly);
}
