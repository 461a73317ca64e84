// The conversion engine's rules that need no recording: layout, names, the
// overlay descriptions, the AVI side-data record and the track-file texts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
}

#include "playcore/convert/ConvertMulti.h"
#include "playcore/convert/GpsTrackWriters.h"
#include "playcore/MediaTools.h"
#include "playcore/convert/SrcDataMulti.h"
#include "support/TempDir.h"

namespace {

// Rows times tiles per row must hold every channel, so some grids leave black tiles: 5 channels
// get 2 rows of 3 with one tile over, and 13 need 4 rows of 4 because 3 by 4 holds 12. A count of
// 0 falls back to the 4 by 4 grid.
TEST(ConvertLayout, ChannelGrids) {
  struct Case {
    int count, rows, perRow;
  };
  const Case cases[] = {{1, 1, 1}, {2, 1, 2},  {3, 2, 2},  {4, 2, 2},  {5, 2, 3},  {6, 2, 3}, {7, 3, 3},
                        {9, 3, 3}, {10, 3, 4}, {12, 3, 4}, {13, 4, 4}, {16, 4, 4}, {0, 4, 4}};
  for (const Case& c : cases) {
    int rows = 0, perRow = 0;
    GetChannelGrid(c.count, &rows, &perRow);
    EXPECT_EQ(rows, c.rows) << c.count;
    EXPECT_EQ(perRow, c.perRow) << c.count;
  }
}

TEST(ConvertLayout, SideBySideSizes) {
  struct Case {
    int count, perRow;
    int width, height;  // of each picture
    int result, outWidth, outHeight;
  };
  // Result 1 means the pictures fit as they are, 2 that the whole grid was scaled to 1920 wide, 0
  // that there is nothing to lay out. Five pictures of 704x576, three to a row, make 2112x1152;
  // scaled to 1920 the height is 1047.27, rounded down to 1044.
  const Case cases[] = {
      {2, 2, 1280, 720, 2, 1920, 540},                                 // 2560 wide: scaled to 1920
      {3, 2, 176, 144, 1, 352, 288},   {1, 1, 354, 290, 1, 352, 288},  // rounded down to multiples of 4
      {5, 3, 704, 576, 2, 1920, 1044}, {0, 1, 176, 144, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The trace number joins both inputs: 5 pictures 704 wide show as 50704.
    SCOPED_TRACE(c.count * 10000 + c.width);
    int widths[16], heights[16];
    for (int i = 0; i < 16; ++i) widths[i] = c.width, heights[i] = c.height;
    int w = 0, h = 0;
    EXPECT_EQ(ComputeSideBySideSize(c.count, c.perRow, widths, heights, &w, &h), c.result);
    EXPECT_EQ(w, c.outWidth);
    EXPECT_EQ(h, c.outHeight);
    // The row without pictures has no size to check against the encoder-friendly limits below.
    if (c.result) {
      EXPECT_EQ(w % 4, 0);
      EXPECT_EQ(h % 4, 0);
      EXPECT_LE(w, 1920);
    }
  }
}

TEST(ConvertNames, DatesAndTimesInFileNames) {
  struct Case {
    const char* text;
    bool date;
  };
  // Each text is eight characters long, in one of two forms: yyyymmdd, or a two-character prefix
  // such as "m_" or "m-" followed by yymmdd. Month 13, day 32, a non-digit, and the years 1969 and
  // 9999 are refused.
  const Case dates[] = {{"20200101", true},  {"m_200101", true},  {"m-201231", true},
                        {"19691231", false}, {"20201301", false}, {"20200132", false},
                        {"2020-01-", false}, {"99990101", false}, {"m_2001x1", false}};
  for (const Case& c : dates) EXPECT_EQ(ParseNameDate(c.text, strlen(c.text)), c.date) << c.text;
  // The struct's date field holds the expected answer for times too. The refused rows are hour 24,
  // minute 60, a text of five digits and one with a letter.
  const Case times[] = {{"120000", true},  {"235959", true}, {"240000", false},
                        {"126000", false}, {"12000", false}, {"12a000", false}};
  for (const Case& c : times) EXPECT_EQ(ParseNameTime(c.text, strlen(c.text)), c.date) << c.text;
}

TEST(ConvertNames, RenameNeverReplaces) {
  lunoq::test::TempDir dir;
  const std::string a = dir.Path() + "a.avi", b = dir.Path() + "b.avi";
  playcore::test::WriteBytes(a, "A", 1);
  playcore::test::WriteBytes(b, "B", 1);
  EXPECT_NE(RenameNoReplace(a, b), 0);
  EXPECT_EQ(playcore::test::ReadBytes(b), std::vector<uint8_t>{'B'});
  // This second rename also proves that the refused one left its source in place, since a.avi must
  // still exist to be moved.
  EXPECT_EQ(RenameNoReplace(a, dir.Path() + "c.avi"), 0);
  EXPECT_EQ(playcore::test::ReadBytes(dir.Path() + "c.avi"), std::vector<uint8_t>{'A'});
}

TEST(ConvertOverlay, LogoAndTextSettings) {
  CAVConvertMulti job;
  struct Case {
    const char* path;
    int x, y;
    int result;
  };
  // An accepted logo has a path with a folder, a lower-case .png or .jpg ending and no negative
  // position. The order of the rows matters: the name checked after the loop comes from the last
  // accepted one.
  const Case logos[] = {{"/pics/logo.png", 0, 0, 0},  {"C:\\pics\\logo.jpg", 0, 0, 0},
                        {"logo.png", 0, 0, 1},        {"/pics/logo.PNG", 0, 0, 1},
                        {"/pics/logo.bmp", 0, 0, 1},  {"/pics/logo", 0, 0, 1},
                        {"/pics/logo.png", -1, 0, 1}, {nullptr, 0, 0, 1}};
  for (const Case& c : logos)
    EXPECT_EQ(job.SetLogoFliterInfo(c.path, c.x, c.y), c.result) << (c.path ? c.path : "null");
  // The second row set this name, cut from a path with backslashes. The six refused rows after it
  // must not have changed it.
  EXPECT_EQ(job.LogoName(), "logo.jpg");
  EXPECT_EQ(job.SetTextFliterInfo(nullptr, 0, 0), 1);
  EXPECT_EQ(job.SetTextFliterInfo("t", 0, -3), 1);
  // Texts that are too long are accepted and cut, not refused: 400 characters become 259 here, and
  // a user name of 300 becomes 255.
  EXPECT_EQ(job.SetTextFliterInfo(std::string(400, 'x').c_str(), 0, 0), 0);
  EXPECT_EQ(strlen(job.OverlayText()), 259u);
  EXPECT_EQ(job.SetUserName(std::string(300, 'u').c_str()), 0);
  EXPECT_EQ(strlen(job.UserName()), 255u);

  // Switching one overlay off keeps the overlay pass while the other is on.
  job.EnableLogoFliter(1);
  job.EnableTextFliter(1);
  job.EnableTextFliter(0);
  EXPECT_TRUE(job.OverlayOn());
  job.EnableLogoFliter(0);
  EXPECT_FALSE(job.OverlayOn());
}

// Parses and configures a description between a 176x144 source and a sink.
bool GraphParses(const std::string& description) {
  // The graph owns both filter contexts, so freeing it at the end releases them as well, whichever
  // step failed.
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext* in = nullptr;
  AVFilterContext* out = nullptr;
  bool ok = avfilter_graph_create_filter(&in, avfilter_get_by_name("buffer"), "in",
                                         "video_size=176x144:pix_fmt=0:time_base=1/25", nullptr, graph) >= 0 &&
            avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) >= 0;
  // The two lists are named from the description's point of view: its input is fed by the open
  // output of the source, and its output goes to the open input of the sink. "in" and "out" are
  // the labels the parser assumes for unlabelled ends.
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // The name must be allocated by FFmpeg, because freeing the list frees its name too.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = in;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = out;
  // Parsing creates the filters and checks their options; only configuring checks that the links
  // and picture formats agree. The parser changes both list pointers to whatever stays
  // unconnected, so they are freed after it and not before.
  ok = ok && avfilter_graph_parse_ptr(graph, description.c_str(), &inputs, &outputs, nullptr) >= 0 &&
       avfilter_graph_config(graph, nullptr) >= 0;
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  avfilter_graph_free(&graph);
  return ok;
}

TEST(ConvertOverlay, EveryKindOfDescriptionParses) {
  lunoq::test::TempDir dir;
  // A logo in a folder whose name the filter syntax would otherwise split.
  const std::string folder = dir.Path() + "logo's [dir], a;b/";
  std::filesystem::create_directories(folder);
  const std::string logo = folder + "logo.png";
  ASSERT_EQ(playcore::test::RunTool("ffmpeg -v error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 '" +
                                    std::string(dir.Path()) + "logo.png'"),
            0);
  // The picture is made in the plain folder and then moved, because the apostrophe in this
  // folder's name would end the quoted path in the ffmpeg command.
  std::filesystem::rename(dir.Path() + "logo.png", logo);
  // Quote, colon, semicolon, comma and brackets all have a meaning in a filter description, %{...}
  // is expanded by drawtext, and the backslash is the escape character itself.
  const char* hostile = "it's 10:30; [a,b] %{pts} \\ end";
  struct Case {
    bool logo, text;
  };
  for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    CAVConvertMulti job;
    if (c.logo) {
      ASSERT_EQ(job.SetLogoFliterInfo(logo.c_str(), 0, 0), 0);
      job.EnableLogoFliter(1);
    }
    if (c.text) {
      ASSERT_EQ(job.SetTextFliterInfo(hostile, 0, 0), 0);
      job.EnableTextFliter(1);
    }
    const std::string description = job.OverlayFilter();
    EXPECT_TRUE(GraphParses(description)) << description;
  }
  CAVConvertMulti none;
  EXPECT_EQ(none.OverlayFilter(), "");
  // A text switched on without a text draws nothing beside the logo.
  CAVConvertMulti emptyText;
  ASSERT_EQ(emptyText.SetLogoFliterInfo(logo.c_str(), 0, 0), 0);
  emptyText.EnableLogoFliter(1);
  emptyText.EnableTextFliter(1);
  const std::string logoOnly = emptyText.OverlayFilter();
  EXPECT_TRUE(GraphParses(logoOnly)) << logoOnly;
  EXPECT_EQ(logoOnly.find("drawtext"), std::string::npos) << logoOnly;
}

// A side-data frame of the plug-ins' form with the given sections.
std::vector<uint8_t> SideFrame(const ST_BFrameGSensor* g, const ST_BFrameStatus* s, const ST_BFrameGps* gps) {
  // The first four bytes are kept free for the header: 16 bits of section flags, then 16 bits of
  // length. Both are known only once the sections have been added.
  std::vector<uint8_t> frame(4);
  uint16_t flags = 0;
  // Flag and bytes are added together, so a null section leaves no trace in the frame. The
  // sections lie in the order of the calls below.
  auto add = [&](const void* p, size_t n, uint16_t flag) {
    if (!p) return;
    flags |= flag;
    frame.insert(frame.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  add(g, sizeof(*g), SIDEDATA_GSENSOR);
  add(s, sizeof(*s), SIDEDATA_STATUS);
  add(gps, sizeof(*gps), SIDEDATA_GPS);
  // The length counts the four header bytes as well.
  const uint16_t length = static_cast<uint16_t>(frame.size());
  memcpy(frame.data(), &flags, 2);
  memcpy(frame.data() + 2, &length, 2);
  return frame;
}

TEST(ConvertSideData, AviRecordReadsBackAsTheSameSections) {
  ST_BFrameGSensor g{};
  g.AccelerateX = 12;
  g.AccelerateY = -20;
  g.AccelerateZ = 981;
  g.Unit = 1;
  ST_BFrameStatus s{};
  s.AccStatus = 1;
  s.Brake = 1;
  s.SpeedUnit = 1;
  s.Temperature = -15;
  s.speed = 1234;
  ST_BFrameGps gps{};
  gps.bGpsValid = 1;
  gps.usSpeed = 77;
  gps.usGpsAngle = 270;
  gps.lat = -22.5432101;
  gps.lng = 113.9876543;
  gps.nSpinHz = 2100;
  // The driven distance decides the size of the GPS part: 48 bytes when it is 0, 68 when it is
  // set. The whole record is then 84 or 104 bytes, both within the 128-byte buffer.
  for (bool withDistance : {false, true}) {
    SCOPED_TRACE(withDistance);
    gps.drivenDistance = withDistance ? 4321 : 0;
    const std::vector<uint8_t> frame = SideFrame(&g, &s, &gps);
    uint8_t record[128];
    const int n = BuildAviSideRecord(frame.data(), static_cast<int>(frame.size()), record, sizeof(record));
    EXPECT_EQ(n, 12 + 8 + 4 + 12 + (withDistance ? 68 : 48));
    // The record is the recorder's block: the plug-ins' parser turns it back.
    uint8_t back[SIDEDATA_MAX_FRAME];
    size_t length = 0;
    ASSERT_TRUE(BuildSideDataFrame(record, static_cast<size_t>(n), back, sizeof(back), &length));
    ST_BFrameGSensor g2;
    ST_BFrameStatus s2;
    ST_BFrameGps gps2;
    ASSERT_TRUE(GetSideDataSection(back, length, SIDEDATA_GSENSOR, &g2, sizeof(g2)));
    ASSERT_TRUE(GetSideDataSection(back, length, SIDEDATA_STATUS, &s2, sizeof(s2)));
    ASSERT_TRUE(GetSideDataSection(back, length, SIDEDATA_GPS, &gps2, sizeof(gps2)));
    // Only the first eight bytes of the G-sensor section are compared.
    EXPECT_EQ(memcmp(&g, &g2, 8), 0);
    EXPECT_EQ(s2.AccStatus, 1);
    EXPECT_EQ(s2.Brake, 1);
    EXPECT_EQ(s2.SpeedUnit, 1);
    EXPECT_EQ(s2.Temperature, -15);
    EXPECT_EQ(s2.speed, 1234);
    EXPECT_EQ(gps2.bGpsValid, 1);
    EXPECT_EQ(gps2.usSpeed, 77);
    EXPECT_EQ(gps2.usGpsAngle, 270);
    EXPECT_EQ(gps2.nSpinHz, 2100);
    EXPECT_NEAR(gps2.lat, gps.lat, 1e-7);
    EXPECT_NEAR(gps2.lng, gps.lng, 1e-7);
    int d, m, f;
    // The parts carry no sign. 0.5432101 degrees is 32.592606 minutes, which leaves 35.55636
    // seconds, stored as about 355563600 units of 1/10,000,000 second. One unit of difference is
    // allowed for floating-point rounding.
    SplitDegrees(-22.5432101, &d, &m, &f);
    EXPECT_EQ(d, 22);
    EXPECT_EQ(m, 32);
    EXPECT_NEAR(f, static_cast<int>((22.5432101 - 22 - 32 / 60.0) * 3600 * 1e7), 1);
  }
  // A damaged fix (NaN, or a coordinate off the earth) is written as no fix.
  for (double lat : {std::nan(""), 1e300, -91.0}) {
    SCOPED_TRACE(lat);
    // Everything else in the fix stays as the loop above left it, with the valid flag still 1, so
    // only the latitude can make the writer drop it.
    gps.lat = lat;
    const std::vector<uint8_t> frame = SideFrame(&g, &s, &gps);
    uint8_t record[128];
    const int n = BuildAviSideRecord(frame.data(), static_cast<int>(frame.size()), record, sizeof(record));
    // The G-sensor and status sections are still good, so a bad fix must not cost the whole
    // record.
    ASSERT_GT(n, 0);
    uint8_t back[SIDEDATA_MAX_FRAME];
    size_t length = 0;
    ASSERT_TRUE(BuildSideDataFrame(record, static_cast<size_t>(n), back, sizeof(back), &length));
    ST_BFrameGps gps2;
    // Either outcome counts as no fix: the GPS section is missing, or it is there and marked
    // invalid.
    if (GetSideDataSection(back, length, SIDEDATA_GPS, &gps2, sizeof(gps2))) {
      EXPECT_EQ(gps2.bGpsValid, 0);
    }
  }
  // Only sections the record carries: gyro alone gives none.
  uint8_t gyro[4 + 16] = {0x40, 0, 20, 0};
  uint8_t record[128];
  // The frame is well formed, its length of 20 covering the header and 16 data bytes, so the 0
  // comes from the kind of section and not from a broken header.
  EXPECT_EQ(BuildAviSideRecord(gyro, sizeof(gyro), record, sizeof(record)), 0);
}

TEST(GpsTrackTexts, CsvFieldsPathsAndJsonStrings) {
  struct Field {
    const char* value;
    bool text;
    const char* written;
  };
  // No padding: a reader gets the value itself.
  const Field fields[] = {{"2023-09-15 10:20:30", true, "\"2023-09-15 10:20:30\""},
                          {"say \"hi\", ok", true, "\"say \"\"hi\"\", ok\""},
                          {"=HYPERLINK(1)", true, "\"'=HYPERLINK(1)\""},
                          {"@SUM", true, "\"'@SUM\""},
                          {"-22.5000000", false, "\"-22.5000000\""}};
  // Inner quotes are doubled. Text that starts with = or @ gets an apostrophe in front, because a
  // spreadsheet would take it for a formula; a value not marked as text keeps its leading minus
  // untouched.
  for (const Field& f : fields) EXPECT_EQ(CExcelGpsWriter::Field(f.value, f.text), f.written) << f.value;
  struct Path {
    const char* given;
    const char* csv;
  };
  const Path paths[] = {{"/d/track.txt", "/d/track.csv"},
                        {"/d.v1/track", "/d.v1/track"},
                        {"/d.v1/track.gps.txt", "/d.v1/track.gps.csv"},
                        {"D:\\out\\track.txt", "D:\\out\\track.csv"}};
  // Only an ending after the last separator is replaced, so the dot in the folder d.v1 is left
  // alone, and a name without an ending gets none.
  for (const Path& p : paths) EXPECT_EQ(CExcelGpsWriter::CsvPath(p.given), p.csv) << p.given;
  EXPECT_EQ(CTXTGpsWriter::JsonString("a\"b\\c\r\n\x01"), "\"a\\\"b\\\\c\\r\\n\\u0001\"");
  // Type 0 is the text writer and 1 the CSV writer; another type gives null. The caller owns the
  // returned writer, hence the unique_ptr below.
  EXPECT_EQ(CreateGpsWriter(2, "/x.txt", 3, 8), nullptr);
  std::unique_ptr<CFileWriter> text(CreateGpsWriter(0, "/x.txt", 3, 8));
  ASSERT_NE(dynamic_cast<CTXTGpsWriter*>(text.get()), nullptr);
  EXPECT_EQ(text->FrameKind(), 3);
  EXPECT_EQ(text->SectionMask(), 8);
  std::unique_ptr<CFileWriter> csv(CreateGpsWriter(1, "/x.txt", 3, 8));
  EXPECT_NE(dynamic_cast<CExcelGpsWriter*>(csv.get()), nullptr);
  // The spelling is part of the expected output, so a corrected word would fail here.
  EXPECT_EQ(PlateText(nullptr), "unknow");
}

TEST(ConvertEntries, AreExportedByTheLibrary) {
  // RTLD_NOW resolves the library's functions at load, so an undefined one fails here and not at
  // its first call.
  void* library = dlopen((std::string(LUNOQ_PROGRAM_FOLDER) + "/libplaycore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // The lookup is by plain name, so an entry is found only with C linkage and exactly this
  // spelling, odd ones such as EnAble and Fliter included.
  for (const char* name : {"AVPLAY_NewMultiConvert",
                           "AVPLAY_OpenMultiConvert",
                           "AVPLAY_CloseMultiConvert",
                           "AVPLAY_StartMultiConvert",
                           "AVPLAY_StopMultiConvert",
                           "AVPLAY_MultiConvertSetRange",
                           "AVPLAY_MultiConvertSetRanges",
                           "AVPLAY_MultiConvertSetFZ",
                           "AVPLAY_MultiConvertSetBitRate",
                           "AVPLAY_MultiConvertSetKeepEncrypted",
                           "AVPLAY_MultiConvertSetOutputQuality",
                           "AVPLAY_SetMultiConvertAutoSplitByFps",
                           "AVPLAY_SetMultiConvertUserName",
                           "AVPLAY_SetConvertMultiCallBack",
                           "AVPLAY_OpenConvert",
                           "AVPLAY_OpenExportConvert",
                           "AVPLAY_StartConvert",
                           "AVPLAY_StartExportConvert",
                           "AVPLAY_StopConvert",
                           "AVPLAY_StopExportConvert",
                           "AVPLAY_CloseConvert",
                           "AVPLAY_CloseExportConvert",
                           "AVPLAY_SetConvertCallBack",
                           "AVPLAY_SetConvertAutoSplitByFps",
                           "AVPLAY_SetConvertUserName",
                           "AVPLAY_SetExportConvertType",
                           "AVPLAY_EnAbleLogoFliter",
                           "AVPLAY_EnAbleTextFliter",
                           "AVPLAY_SetLogoFliterInfo",
                           "AVPLAY_SetTextFliterInfo",
                           "AVPLAY_GetConvertFailure",
                           "AVPLAY_SetConvertToolTip",
                           "AVPLAY_SetConvertVideoParam",
                           "AVPLAY_SetExportFileDataCallBack",
                           "AVPLAY_WriteAllXml"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

}  // namespace
