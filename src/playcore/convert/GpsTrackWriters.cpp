/*
 * Turns GPS sections of a recording into lines of a text file, as quoted comma-separated fields or
 * as one JSON object per line. Both writers share the step that copies a section into a struct and
 * formats time, plate, position and speed as texts; they differ in escaping and layout.
 * CreateGpsWriter picks the writer, Open must succeed before lines are kept, and a write without
 * an open file is dropped. A line is built whole in memory and written with one call.
 */
#include "playcore/convert/GpsTrackWriters.h"

#include <cstring>

#include "platform/Codepage.h"
#include "playcore/convert/SrcFile.h"
#include "recplug_common/AVFileDefine.h"

namespace {

constexpr size_t kMaxPlateBytes = 127;

// A header field may fill its array without a terminating zero, so the length is bounded by the
// array size.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Cuts a UTF-8 text to at most n bytes without splitting a character.
std::string CutUtf8(std::string text, size_t n) {
  if (text.size() <= n) return text;
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a first byte. With
  // 43 characters of three bytes (129 bytes) and a limit of 127, byte 127 is a continuation, at
  // goes to 126, and 42 whole characters stay.
  size_t at = n;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.resize(at);
  return text;
}

const char* const kCsvTitles[] = {"Date", "DevIDNO", "Latitude", "Longitude", "Speed"};

}  // namespace

std::string PlateText(const CSrcFile* file) {
  if (!file) return "unknow";
  const AviExtendHeader& h = file->ExtendHeader();
  const std::string text1 = Text(h.text1, sizeof(h.text1));
  const std::string text3 = Text(h.text3, sizeof(h.text3));
  std::string plate;
  // With both texts the result is text3(text1); with one it is that text alone, and with none it
  // is empty.
  if (!text3.empty() && !text1.empty()) plate = text3 + "(" + text1 + ")";
  else if (!text3.empty()) plate = text3;
  else plate = text1;
  // Recorders store their texts in GBK; text that is UTF-8 already stays.
  if (!lunoq::IsValidUtf8(plate)) plate = lunoq::GbkToUtf8(plate);
  return CutUtf8(plate, kMaxPlateBytes);
}

bool BuildGpsTrackLine(const uint8_t* section, int length, const lunoq::SystemTime& wall, const CSrcFile* file,
                       GpsTrackLine* out) {
  // The length is checked against the struct before the copy; longer sections are accepted and
  // their rest is ignored.
  if (!section || !out || length < static_cast<int>(sizeof(ST_BFrameGps))) return false;
  ST_BFrameGps gps;
  // Copied instead of cast, since the section may lie at any address in the frame.
  memcpy(&gps, section, sizeof(gps));
  char text[64];
  snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", wall.wYear, wall.wMonth, wall.wDay, wall.wHour,
           wall.wMinute, wall.wSecond);
  out->date = text;
  out->plate = PlateText(file);
  snprintf(text, sizeof(text), "%.07f", gps.lat);
  out->latitude = text;
  snprintf(text, sizeof(text), "%.07f", gps.lng);
  out->longitude = text;
  // The speed comes from the file object, not from the section, so it reflects the file's state at
  // the time of the call.
  out->speed = file ? file->FormatSpeed(10) : "0 km/h";
  return true;
}

// ---- comma-separated ------------------------------------------------------------------------

std::string CExcelGpsWriter::CsvPath(const std::string& path) {
  // Only a dot of the file name counts, never one of a folder.
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // For "/out/v1.2/track" the last dot lies before the last slash, so the path comes back
  // unchanged and gets no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot) + ".csv";
}

// With text set, =A"1 becomes "'=A""1": an apostrophe in front, the inner quote doubled, quotes
// around it all. Without text a value such as -12.5 keeps its sign as the first character.
std::string CExcelGpsWriter::Field(const std::string& value, bool text) {
  std::string body = value;
  // A text a spreadsheet would take for a formula is made plain text.
  if (text && !value.empty() && strchr("=+-@", value[0])) body = "'" + value;
  std::string out = "\"";
  for (char c : body) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

int CExcelGpsWriter::Open() {
  // Opening again closes the earlier file first, so no handle is left behind.
  Close();
  // The changed path is stored, so Path() names the file really written. A second Open leaves a
  // .csv path as it is.
  m_path = CsvPath(m_path);
  // Binary mode keeps the CR LF written below from being changed by the C library.
  m_file = fopen(m_path.c_str(), "wb");
  if (!m_file) return 0;
  std::string line;
  for (int i = 0; i < 5; ++i) {
    if (i) line += ',';
    line += Field(kCsvTitles[i], false);
  }
  line += "\r\n";
  fwrite(line.data(), 1, line.size(), m_file);
  return 1;
}

void CExcelGpsWriter::Close() {
  if (m_file) fclose(m_file);
  m_file = nullptr;
}

void CExcelGpsWriter::Write(uint16_t, const uint8_t* section, int length, int64_t, const lunoq::SystemTime* wall,
                            const CSrcFile* file) {
  GpsTrackLine values;
  // A missing wall time or a section that is too short leaves no line at all, not an empty one.
  if (!m_file || !wall || !BuildGpsTrackLine(section, length, *wall, file, &values)) return;
  // Numbers keep their sign; only the texts are guarded against formulas.
  const std::string line = Field(values.date, true) + "," + Field(values.plate, true) + "," +
                           Field(values.latitude, false) + "," + Field(values.longitude, false) + "," +
                           Field(values.speed, true) + "\r\n";
  fwrite(line.data(), 1, line.size(), m_file);
}

// ---- one JSON object per line ---------------------------------------------------------------

std::string CTXTGpsWriter::JsonString(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned, so the bytes of UTF-8 characters, 0x80 and above, are not taken for negative
  // values below 0x20 and pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          snprintf(escape, sizeof(escape), "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

int CTXTGpsWriter::Open() {
  Close();
  m_file = fopen(m_path.c_str(), "wb+");
  return m_file ? 1 : 0;
}

void CTXTGpsWriter::Close() {
  if (m_file) fclose(m_file);
  m_file = nullptr;
}

void CTXTGpsWriter::Write(uint16_t, const uint8_t* section, int length, int64_t, const lunoq::SystemTime* wall,
                          const CSrcFile* file) {
  GpsTrackLine values;
  if (!m_file || !section || length <= 0 || !wall || !BuildGpsTrackLine(section, length, *wall, file, &values)) return;
  const std::string line = "{\"Date\":" + JsonString(values.date) + ",\"Plate\":" + JsonString(values.plate) +
                           ",\"Latitude\":" + JsonString(values.latitude) +
                           ",\"Longtitude\":" + JsonString(values.longitude) +
                           ",\"Speed\":" + JsonString(values.speed) + "}\r\n";
  fwrite(line.data(), 1, line.size(), m_file);
}

// The caller owns the returned writer and has to call Open on it, as creating it opens no file.
CFileWriter* CreateGpsWriter(int exportType, const std::string& path, int frameKind, int sectionMask) {
  if (exportType == 0) return CTXTGpsWriterFactory().Create(path, frameKind, sectionMask);
  if (exportType == 1) return CExcelGpsWriterFactory().Create(path, frameKind, sectionMask);
  return nullptr;
}
