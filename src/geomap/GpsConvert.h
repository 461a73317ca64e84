// Conversions between the coordinate systems of the maps: WGS-84 (what GPS
// receivers give), GCJ-02 (the offset system of maps of mainland China) and
// BD-09 (a further offset used by one Chinese map service).
#pragma once

namespace geomap {

enum CoordinateSystem { kWgs84 = 0, kGcj02 = 1, kBd09 = 2 };

bool IsOutsideChina(double longitude, double latitude);
void Wgs84ToGcj02(double lon, double lat, double* outLon, double* outLat);
void Gcj02ToWgs84(double lon, double lat, double* outLon, double* outLat);
void Gcj02ToBd09(double lon, double lat, double* outLon, double* outLat);
void Bd09ToGcj02(double lon, double lat, double* outLon, double* outLat);
// False for an unknown system (outputs left as they are).
bool ConvertCoordinates(int source, double lon, double lat, int target, double* outLon, double* outLat);

}  // namespace geomap
