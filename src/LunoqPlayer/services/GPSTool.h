// Texts of the GPS and status sections of side data (coordinates, the Hong
// Kong 1980 grid, speeds, directions, mileage, vehicle states, the map's
// vehicle popup) and the recorder's file names. Texts are UTF-8.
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
int FormatLatLonText(const ST_BFrameGps& gps, std::string& lonText, std::string& latText);
int FormatLatLonText(const ST_BFrameGps& gps, std::string& lonText, std::string& latText,
                     const GpsTextSettings& settings);
int FormatPositionText(const ST_BFrameGps& gps, std::string& lonText, std::string& latText, std::string& lonLabel,
                       std::string& latLabel);
int FormatPositionText(const ST_BFrameGps& gps, std::string& lonText, std::string& latText, std::string& lonLabel,
                       std::string& latLabel, const GpsTextSettings& settings);

std::string FormatSpeedText(int value, int mile, int divisor);
double SpeedToUnit(int raw, int unit);
int GetDirectionIndex(int angle);
std::string GetDirectionText(int angle);
std::string FormatDirectionText(int valid, int angle);
std::string FormatSpeedDirectionText(uint32_t speedTenths, int unit, int directionValid, int angle);
std::string FormatMileageText(uint32_t distance, int unit);
void AppendWithComma(std::string& list, const std::string& item);
void AppendAccStatusText(int ignition, std::string& list);
void AppendBrakeTurnText(const ST_BFrameStatus& status, std::string& list);
void BuildVehicleStatusText(const ST_BFrameGps& gps, const ST_BFrameStatus& status, std::string& list,
                            std::string& secondList);
// a / b (both taken as 16-bit) clamped to 0..255; 0 when b is 0.
double ClampRatioToByte(int a, int b);
// Every text is HTML-escaped; the markup is the program's own.
std::string BuildMapInfoHtml(const ST_BFrameGps& gps, const ST_BFrameStatus& status, const lunoq::SystemTime& time,
                             const std::string& textA, const std::string& textB);
std::string BuildMapInfoHtml(const ST_BFrameGps& gps, const ST_BFrameStatus& status, const lunoq::SystemTime& time,
                             const std::string& textA, const std::string& textB, const GpsTextSettings& settings);
// "&", "<", ">", '"' and "'" as character references.
std::string HtmlEscape(const std::string& text);

// The recorder file-name part of a path ("H" + 8 + "-" + 12 + "." + ext),
// or null.
const char* GetRecorderFileName(const char* path);
bool IsAlarmRecordingName(const char* path);
using RecorderPath = std::array<char, 264>;
void FindRecorderFiles(const std::string& folder, std::vector<RecorderPath>& list, int alarmOnly);
void EnumRecorderFiles(const std::string& folder, const std::string& pattern, std::vector<RecorderPath>& list,
                       int alarmOnly);
