// The map page written from its template, and the coordinate conversions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "GpsConvert.h"
#include "MapPage.h"
#include "support/TempDir.h"

namespace {

// Builds map pages from a small template in a temporary folder and checks their text and file
// mode, then checks the script escapes alone and the coordinate conversions by distance. The page
// tests read the result back through ReadAll(), which gives an empty string for a file it can't
// open, so a page that was never written fails the checks that look for text in it.
std::string ReadAll(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  std::string out;
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

TEST(MapPage, KeyAndTileAddressAreScriptStringsAndThePageIsPrivate) {
  lunoq::test::TempDir dir;
  std::string tmpl = dir.Write("gmap.html.template",
                               "<a href='http://osm.example/'>x</a><a href='https://keep.example/'>y</a>\n"
                               "<script src='[MAP_FOLDER]leaflet/leaflet.js'></script>\n"
                               "<script>var mapKey = '[GOOGLE_KEY]'; var tileUrl = '[TILE_URL]';</script>\n");
  geomap::MapPageOptions options;
  options.templatePath = tmpl;
  options.pagePath = dir / "user/Map/google/gmap.html";
  options.mapFolderUrl = geomap::FileUrl("/opt/lunoq program/Map/");
  // Left as they are, the quote or the newline would break the script string and the closing tag
  // would end the script element.
  options.key = "k'ey\\</script><script>alert(1)</script>\n";
  options.tileUrl = "tiles.example/{z}/{x}/{y}.png";
  options.useHttps = true;
  ASSERT_TRUE(geomap::BuildMapPage(options));
  std::string page = ReadAll(options.pagePath);
  // Without the C++ escapes the page holds k\'ey\\\x3c/script\x3e and so on: quote and backslash
  // gain a backslash, angle brackets become \x3c and \x3e, and the newline becomes \n.
  EXPECT_NE(page.find("var mapKey = 'k\\'ey\\\\\\x3c/script\\x3e\\x3cscript\\x3ealert(1)\\x3c/script\\x3e\\n';"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("</script><script>alert"), std::string::npos);
  EXPECT_NE(page.find("var tileUrl = 'https://tiles.example/{z}/{x}/{y}.png';"), std::string::npos);
  EXPECT_NE(page.find("href='https://osm.example/'"), std::string::npos);
  EXPECT_NE(page.find("href='https://keep.example/'"), std::string::npos);
  EXPECT_NE(page.find("src='file:///opt/lunoq%20program/Map/leaflet/leaflet.js'"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(options.pagePath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same options build the page again over the first one. Without HTTPS the plain link keeps
  // its scheme, and an empty tile address stays empty instead of turning into a bare scheme.
  options.useHttps = false;
  options.tileUrl.clear();
  ASSERT_TRUE(geomap::BuildMapPage(options));
  page = ReadAll(options.pagePath);
  EXPECT_NE(page.find("href='http://osm.example/'"), std::string::npos);
  EXPECT_NE(page.find("var tileUrl = '';"), std::string::npos);

  options.templatePath = dir / "missing.template";
  EXPECT_FALSE(geomap::BuildMapPage(options));
}

TEST(MapPage, ScriptStringEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},     {"a'b", "a\\'b"},   {"a\"b", "a\\\"b"},
      {"back\\", "back\\\\"}, {"\r\n", "\\r\\n"}, {std::string("\x01", 1), "\\x01"},
      {"<>", "\\x3c\\x3e"},   {"中文", "中文"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(geomap::EscapeForScriptString(in), out) << in;
}

// Flat-earth distance, good enough for the short offsets here. A degree of longitude shrinks with
// the cosine of the latitude: at 39.9 degrees it is about 111320 * 0.767, or 85.4 km.
double Metres(double lon1, double lat1, double lon2, double lat2) {
  double dx = (lon2 - lon1) * 111320.0 * std::cos(lat1 * M_PI / 180), dy = (lat2 - lat1) * 110574.0;
  return std::sqrt(dx * dx + dy * dy);
}

TEST(GpsConvert, OffsetsInsideChinaOnly) {
  double lon, lat;
  geomap::Wgs84ToGcj02(138.5169759, -34.9245035, &lon, &lat);  // Adelaide: no offset
  EXPECT_EQ(lon, 138.5169759);
  EXPECT_EQ(lat, -34.9245035);
  geomap::Wgs84ToGcj02(116.397428, 39.90923, &lon, &lat);  // Beijing: a few hundred metres
  double offset = Metres(116.397428, 39.90923, lon, lat);
  EXPECT_GT(offset, 100);
  EXPECT_LT(offset, 800);
  double back, backLat;
  // The way back must land within a centimetre of the start, so a rough inverse that just
  // subtracts the offset once may not be enough.
  geomap::Gcj02ToWgs84(lon, lat, &back, &backLat);
  EXPECT_LT(Metres(back, backLat, 116.397428, 39.90923), 0.01);

  double bdLon, bdLat, gLon, gLat;
  geomap::Gcj02ToBd09(lon, lat, &bdLon, &bdLat);
  geomap::Bd09ToGcj02(bdLon, bdLat, &gLon, &gLat);
  EXPECT_LT(Metres(gLon, gLat, lon, lat), 0.5);

  double outLon = 0, outLat = 0;
  // The direct conversion must agree with the two steps above, WGS-84 to GCJ-02 and then to BD-09.
  // The tolerance of 1e-9 degrees is about a tenth of a millimetre.
  EXPECT_TRUE(geomap::ConvertCoordinates(geomap::kWgs84, 116.397428, 39.90923, geomap::kBd09, &outLon, &outLat));
  EXPECT_NEAR(outLon, bdLon, 1e-9);
  EXPECT_NEAR(outLat, bdLat, 1e-9);
  EXPECT_FALSE(geomap::ConvertCoordinates(0, 1, 1, 7, &outLon, &outLat));
  EXPECT_NEAR(outLon, bdLon, 1e-9);  // untouched
}

}  // namespace
