// Bindings of the AVI container libraries: avicore.so and, when present,
// avicore_special.so (the encrypting one, same 24 entry points), loaded by
// name from the program folder. Each forwarder calls its entry point when
// the library has it and otherwise returns a fixed default.
#pragma once

#include <string>

#include "avicore/avicore.h"

#define LIBAVI_ENTRY_POINTS(X)                                                                                  \
  X(AR_OpenFile)                                                                                                \
  X(AR_ReadFrame) X(AR_ReadFirstIFrame) X(AR_BackwardIFrame) X(AR_ForwardIFrame) X(AR_Seek_FirstIFrame)         \
      X(AR_Seek_Begin) X(AR_Seek_End) X(AR_Seek_IFrame) X(AR_Get_Total_Time) X(AR_GetTotalTime) X(AR_CloseFile) \
          X(AR_ReadHeader) X(AR_WKZhead) X(AR_GetLastPos) X(AW_OpenFile) X(AW_Set_Video) X(AW_Set_Audio)        \
              X(AW_WriteFrame) X(AW_CloseFile) X(AW_set_index) X(AW_WriteHeader) X(AW_SetTotalTime) X(AW_SetBit)

class CLibAvi {
 public:
  CLibAvi() = default;
  virtual ~CLibAvi();
  CLibAvi(const CLibAvi&) = delete;
  CLibAvi& operator=(const CLibAvi&) = delete;

  // Loads the library at path (only a trusted file) and binds its names.
  bool Load(const std::string& path);
  void Unload();
  bool Loaded() const { return m_module != nullptr; }
  int BoundCount() const;

  AVIHandle_S* OpenRead(const char* path);
  int ReadFrame(AVIHandle_S* h, unsigned char* buffer, int* type, int* key, int64_t* time, int64_t* second);
  int ReadFirstIFrame(AVIHandle_S* h, unsigned char* buffer, int64_t* time, int64_t* second);
  int BackwardIFrame(AVIHandle_S* h, unsigned char* buffer, int* type, int* key, int64_t* time, int64_t* second);
  int ForwardIFrame(AVIHandle_S* h, unsigned char* buffer, int* type, int* key, int64_t* time, int64_t* second);
  int SeekFirstIFrame(AVIHandle_S* h);
  int SeekBegin(AVIHandle_S* h);
  int SeekEnd(AVIHandle_S* h);
  int SeekIFrame(AVIHandle_S* h, int64_t target, int64_t* reached);
  int GetTotalTimeSimple(AVIHandle_S* h);
  int GetTotalTime(AVIHandle_S* h, int mode);
  int CloseRead(AVIHandle_S* h);
  void ReadHeader(AVIHandle_S* h, AVIReadInfo_S* info, void* extended);
  void WKZhead(AVIHandle_S* h, void* data, int length);
  int64_t GetLastPos(AVIHandle_S* h);
  AVIHandle_S* OpenWrite(const char* path);
  void SetVideo(AVIHandle_S* h, int width, int height, double fps, const char* compressor);
  void SetAudio(AVIHandle_S* h, int channels, int rate, int bits, int format, int bitRate);
  void WriteFrame(AVIHandle_S* h, const void* data, int length, int type, int key, int64_t time, int64_t second);
  void CloseWrite(AVIHandle_S* h);
  void SetIndex(AVIHandle_S* h, int mode, const char* path);
  void WriteHeader(AVIHandle_S* h, int a, int b);
  void SetTotalTime(AVIHandle_S* h, int ms);
  void SetBit(AVIHandle_S* h, const void* data, int length);

 private:
#define LIBAVI_FIELD(name) decltype(&::name) m_##name = nullptr;
  LIBAVI_ENTRY_POINTS(LIBAVI_FIELD)
#undef LIBAVI_FIELD
  void* m_module = nullptr;
};

// A binding over a library file of the program folder, or of a folder given
// by its absolute path (a relative folder binds nothing).
class CLibAviPlugin : public CLibAvi {
 public:
  explicit CLibAviPlugin(const char* fileName);
  CLibAviPlugin(const std::string& folder, const char* fileName);
  // The folder (with a trailing '/') of the module this binding code is
  // linked into: the AVI plug-in's own folder inside the plug-in.
  static std::string OwnFolder();
};

class CLibAviNormal : public CLibAviPlugin {
 public:
  static CLibAviNormal& Instance();
  CLibAviNormal() : CLibAviPlugin("avicore.so") {}
};

class CLibAviSpecial : public CLibAviPlugin {
 public:
  static CLibAviSpecial& Instance();
  CLibAviSpecial() : CLibAviPlugin("avicore_special.so") {}
};
