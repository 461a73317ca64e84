// Texts of the GPS and status sections of side data (coordinates, the Hong
// Kong 1980 grid, speeds, directions, mileage, vehicle states, the map's
// vehicle popup) and the recorder's file names.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "LunoqPlayer/services/RecordLayouts.h"

class CGPSTool {
 public:
  virtual ~CGPSTool() = default;
};

// Coordinate correction of the map library: (longitude, latitude in, out
// longitude, out latitude), 0 on success. None until the map page registers
// them; without them, and whenever a correction fails, the uncorrected
// coordinates are shown (a failed correction is never shown as 0,0).
using MapConvertGpsFn = int (*)(int from, double lng, double lat, int to, double* outLng, double* outLat);
using MapFixGpsFn = int (*)(double lng, double lat, double* outLng, double* outLat);
void SetMapCorrection(MapConvertGpsFn convert, MapFixGpsFn fix);

// The settings these texts follow; taken from the settings store unless given.
struct GpsTextSettings {
  int mapType = 0;
  int fixGps = 0;
  int hk1980 = 0;
};
GpsTextSettings CurrentGpsTextSettings();

double MeridianArcLength(double phi);
double DegToRad(double degrees);
void LatLonToHK1980Grid(double lat, double lon, int& northing, int& easting);
int FormatLatLonText(const ST_BFrameGps& gps, std::wstring& lonText, std::wstring& latText);
int FormatLatLonText(const ST_BFrameGps& gps, std::wstring& lonText, std::wstring& latText,
                     const GpsTextSettings& settings);
int FormatPositionText(const ST_BFrameGps& gps, std::wstring& lonText, std::wstring& latText, std::wstring& lonLabel,
                       std::wstring& latLabel);
int FormatPositionText(const ST_BFrameGps& gps, std::wstring& lonText, std::wstring& latText, std::wstring& lonLabel,
                       std::wstring& latLabel, const GpsTextSettings& settings);

std::wstring FormatSpeedText(int value, int mile, int divisor);
double SpeedToUnit(int raw, int unit);
int GetDirectionIndex(int angle);
std::wstring GetDirectionText(int angle);
std::wstring FormatDirectionText(int valid, int angle);
std::wstring FormatSpeedDirectionText(uint32_t speedTenths, int unit, int directionValid, int angle);
std::wstring FormatMileageText(uint32_t distance, int unit);
void AppendWithComma(std::wstring& list, const std::wstring& item);
void AppendAccStatusText(int ignition, std::wstring& list);
void AppendBrakeTurnText(const ST_BFrameStatus& status, std::wstring& list);
void BuildVehicleStatusText(const ST_BFrameGps& gps, const ST_BFrameStatus& status, std::wstring& list,
                            std::wstring& secondList);
// a / b (both taken as 16-bit) clamped to 0..255; 0 when b is 0.
double ClampRatioToByte(int a, int b);
// Every text is HTML-escaped; the markup is the program's own.
std::wstring BuildMapInfoHtml(const ST_BFrameGps& gps, const ST_BFrameStatus& status, const lunoq::SystemTime& time,
                              const std::wstring& textA, const std::wstring& textB);
std::wstring BuildMapInfoHtml(const ST_BFrameGps& gps, const ST_BFrameStatus& status, const lunoq::SystemTime& time,
                              const std::wstring& textA, const std::wstring& textB, const GpsTextSettings& settings);
// "&", "<", ">", '"' and "'" as character references.
std::wstring HtmlEscape(const std::wstring& text);

// The recorder file-name part of a path ("H" + 8 + "-" + 12 + "." + ext),
// or null.
const char* GetRecorderFileName(const char* path);
bool IsAlarmRecordingName(const char* path);
using RecorderPath = std::array<char, 264>;
void FindRecorderFiles(const std::wstring& folder, std::vector<RecorderPath>& list, int alarmOnly);
void EnumRecorderFiles(const std::string& folder, const std::string& pattern, std::vector<RecorderPath>& list,
                       int alarmOnly);
