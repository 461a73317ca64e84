/*
 * Converts positions between three coordinate systems by plain arithmetic, with no state kept
 * between calls. ConvertCoordinates brings the source to GCJ-02 and goes on from there to the
 * target, so a pair without its own formula takes two steps. The shift from WGS-84 is a direct
 * formula; its inverse is found by repeated correction.
 */
#include "GpsConvert.h"

#include <cmath>

namespace geomap {
namespace {

constexpr double kPi = 3.14159265358979324;
constexpr double kAxis = 6378245.0;
constexpr double kEccentricity = 0.00669342162296594323;
constexpr double kBdFactor = kPi * 3000.0 / 180.0;

// Returns metres north, for x and y in degrees from 105 east, 35 north. At that point the sines
// are 0 and the result is -100; OffsetLon gives 300 metres east there.
double OffsetLat(double x, double y) {
  double r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
  r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
  r += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
  r += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
  return r;
}

double OffsetLon(double x, double y) {
  double r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
  r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
  r += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
  r += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
  return r;
}

}  // namespace

bool IsOutsideChina(double longitude, double latitude) {
  // A plain box, edges inside: neighbouring land within it is shifted too.
  return longitude < 72.004 || longitude > 137.8347 || latitude < 0.8293 || latitude > 55.8271;
}

void Wgs84ToGcj02(double lon, double lat, double* outLon, double* outLat) {
  if (IsOutsideChina(lon, lat)) {
    *outLon = lon;
    *outLat = lat;
    return;
  }
  double dLat = OffsetLat(lon - 105.0, lat - 35.0);
  double dLon = OffsetLon(lon - 105.0, lat - 35.0);
  double radLat = lat / 180.0 * kPi;
  double magic = std::sin(radLat);
  magic = 1 - kEccentricity * magic * magic;
  double sqrtMagic = std::sqrt(magic);
  // Metres become degrees through the ellipsoid's radius along the meridian; the next line uses
  // the radius of the parallel, which shrinks with the latitude's cosine. At latitude 35, -100
  // metres is about -0.0009 degrees.
  dLat = (dLat * 180.0) / ((kAxis * (1 - kEccentricity)) / (magic * sqrtMagic) * kPi);
  dLon = (dLon * 180.0) / (kAxis / sqrtMagic * std::cos(radLat) * kPi);
  *outLat = lat + dLat;
  *outLon = lon + dLon;
}

void Gcj02ToWgs84(double lon, double lat, double* outLon, double* outLat) {
  // The forward offset is smooth: a few corrections find its inverse to well below a centimetre.
  double wLon = lon, wLat = lat;
  for (int i = 0; i < 6; ++i) {
    double gLon, gLat;
    Wgs84ToGcj02(wLon, wLat, &gLon, &gLat);
    // Adds what the guess missed by; outside the box the miss is 0 and the input comes back.
    wLon += lon - gLon;
    wLat += lat - gLat;
  }
  *outLon = wLon;
  *outLat = wLat;
}

void Gcj02ToBd09(double lon, double lat, double* outLon, double* outLat) {
  double z = std::sqrt(lon * lon + lat * lat) + 0.00002 * std::sin(lat * kBdFactor);
  double theta = std::atan2(lat, lon) + 0.000003 * std::cos(lon * kBdFactor);
  *outLon = z * std::cos(theta) + 0.0065;
  *outLat = z * std::sin(theta) + 0.006;
}

void Bd09ToGcj02(double lon, double lat, double* outLon, double* outLat) {
  // Undoes the fixed shift first, then the small radius and angle changes, evaluated at the
  // shifted point; a round trip is therefore close, not exact.
  double x = lon - 0.0065, y = lat - 0.006;
  double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * kBdFactor);
  double theta = std::atan2(y, x) - 0.000003 * std::cos(x * kBdFactor);
  *outLon = z * std::cos(theta);
  *outLat = z * std::sin(theta);
}

bool ConvertCoordinates(int source, double lon, double lat, int target, double* outLon, double* outLat) {
  if (source < kWgs84 || source > kBd09 || target < kWgs84 || target > kBd09 || !outLon || !outLat) return false;
  double gLon = lon, gLat = lat;  // through GCJ-02
  if (source == kWgs84) Wgs84ToGcj02(lon, lat, &gLon, &gLat);
  if (source == kBd09) Bd09ToGcj02(lon, lat, &gLon, &gLat);
  if (target == kGcj02) {
    *outLon = gLon;
    *outLat = gLat;
  } else if (target == kBd09) {
    Gcj02ToBd09(gLon, gLat, outLon, outLat);
  } else if (source == kWgs84) {
    *outLon = lon;
    *outLat = lat;
  } else {
    Gcj02ToWgs84(gLon, gLat, outLon, outLat);
  }
  return true;
}

}  // namespace geomap
