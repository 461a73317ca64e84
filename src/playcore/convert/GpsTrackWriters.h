// GPS track files of an export: one line per GPS section of the side data.
//   CExcelGpsWriter  comma-separated (".csv"), fields quoted, CR LF lines,
//                    a title line Date,DevIDNO,Latitude,Longitude,Speed
//   CTXTGpsWriter    one JSON object per line, CR LF lines
// Both are written in UTF-8; plate texts of the recording are GBK.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/SystemTime.h"

class CSrcFile;

class CFileWriter {
 public:
  CFileWriter(std::string path, int frameKind, int sectionMask)
      : m_path(std::move(path)), m_frameKind(frameKind), m_sectionMask(sectionMask) {}
  virtual ~CFileWriter() = default;
  CFileWriter(const CFileWriter&) = delete;
  CFileWriter& operator=(const CFileWriter&) = delete;

  // 1 opened, 0 not.
  virtual int Open() { return 0; }
  virtual void Close() {}
  // One section of a side-data frame (flags: the section's flag).
  virtual void Write(uint16_t flags, const uint8_t* section, int length, int64_t frameTime,
                     const lunoq::SystemTime* wallTime, const CSrcFile* file) = 0;

  // True once for each time later than every time taken before: the
  // track's points stay in time order, each once.
  bool TakeTime(int64_t frameTime) {
    if (m_haveTime && frameTime <= m_lastTime) return false;
    m_haveTime = true;
    m_lastTime = frameTime;
    return true;
  }
  int FrameKind() const { return m_frameKind; }
  int SectionMask() const { return m_sectionMask; }
  const std::string& Path() const { return m_path; }

 protected:
  std::string m_path;
  int m_frameKind;
  int m_sectionMask;
  bool m_haveTime = false;
  int64_t m_lastTime = 0;
};

// The five values of one track line.
struct GpsTrackLine {
  std::string date;
  std::string plate;
  std::string latitude;
  std::string longitude;
  std::string speed;
};
// Builds the line of a 44-byte GPS section; false for a shorter one.
bool BuildGpsTrackLine(const uint8_t* section, int length, const lunoq::SystemTime& wallTime, const CSrcFile* file,
                       GpsTrackLine* out);
// The plate of a file's extended header in UTF-8 ("unknow" without a file).
std::string PlateText(const CSrcFile* file);

class CExcelGpsWriter : public CFileWriter {
 public:
  using CFileWriter::CFileWriter;
  ~CExcelGpsWriter() override { Close(); }
  int Open() override;
  void Close() override;
  void Write(uint16_t flags, const uint8_t* section, int length, int64_t frameTime, const lunoq::SystemTime* wallTime,
             const CSrcFile* file) override;

  // One CSV field: quoted, quotes doubled, a leading = + - @ neutralised.
  static std::string Field(const std::string& value, bool text);
  // The path with the extension of its file name replaced by ".csv".
  static std::string CsvPath(const std::string& path);

 private:
  FILE* m_file = nullptr;
};

class CTXTGpsWriter : public CFileWriter {
 public:
  using CFileWriter::CFileWriter;
  ~CTXTGpsWriter() override { Close(); }
  int Open() override;
  void Close() override;
  void Write(uint16_t flags, const uint8_t* section, int length, int64_t frameTime, const lunoq::SystemTime* wallTime,
             const CSrcFile* file) override;

  // A JSON string literal of a UTF-8 text.
  static std::string JsonString(const std::string& text);

 private:
  FILE* m_file = nullptr;
};

class CFileWriterFactory {
 public:
  virtual ~CFileWriterFactory() = default;
  virtual CFileWriter* Create(const std::string&, int, int) { return nullptr; }
};
class CExcelGpsWriterFactory : public CFileWriterFactory {
 public:
  CFileWriter* Create(const std::string& path, int kind, int mask) override {
    return new CExcelGpsWriter(path, kind, mask);
  }
};
class CTXTGpsWriterFactory : public CFileWriterFactory {
 public:
  CFileWriter* Create(const std::string& path, int kind, int mask) override {
    return new CTXTGpsWriter(path, kind, mask);
  }
};

// Export type 0 text, 1 comma-separated; null for any other type.
CFileWriter* CreateGpsWriter(int exportType, const std::string& path, int frameKind, int sectionMask);
