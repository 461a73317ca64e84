// The main program's holders of the engine's conversion jobs (ConvertApi.h):
// CAVConvertor drives one single-group conversion or one GPS track export,
// CAVConvertorMulti one multi-segment conversion inside this process. Both
// check every input before the engine sees it, give the engine the
// remembered recording passwords, stamp conversions with the logged-in
// user's name, and turn the engine's results (0 success) into the results
// their tables promise. Each instance belongs to one dialog and is used on
// its thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "playcore/ConvertApi.h"

// How the wrappers reach the application: the check of one input (0
// accepted, 1 no plug-in, 2 no password given; the application asks for
// passwords and remembers them), the remembered passwords at the moment of
// an open, and the logged-in user's name. Unset members fall back to the
// engine's check with the settings' passwords, those passwords, and the
// account manager's current user.
struct ConvertorHooks {
  std::function<int(const char* path)> checkFile;
  std::function<std::vector<AVFILEPassword_S>()> passwords;
  std::function<std::string()> userName;
};
void SetConvertorHooks(ConvertorHooks hooks);

class CAVConvertor {
 public:
  CAVConvertor() = default;
  virtual ~CAVConvertor();
  CAVConvertor(const CAVConvertor&) = delete;
  CAVConvertor& operator=(const CAVConvertor&) = delete;

  // 0 opened; else 2 when a password was not given, 1 when no input passes
  // its check (or for no inputs), or the engine's result. An input that no
  // plug-in reads goes on to the engine while another passes: the engine
  // leaves it out (LeftOut). widths/heights: 16 ints each, filled by the
  // engine.
  int OpenConvert(const char* plugin, const char (*files)[260], const int* channels, int count, int encMp4,
                  int audioFile, int* widths, int* heights, int maxFrame);
  int OpenExportConvert(const char* plugin, const char (*files)[260], const int* channels, int count, int encMp4,
                        int audioFile, int* widths, int* heights, int maxFrame);
  void CloseConvert();
  int StopConvert();
  int SetConvertToolTip(int value);
  int SetConvertUserName(const char* name);
  int SetConvertCallBack(void* user, ConvertCallback fn);
  int SetConvertVideoParam(int a, int b, int c, int d, int e);
  int SetConvertAutoSplitByFps(double threshold);
  // 1 when the engine started the job; 0 without a handle, on an engine
  // failure, or for an output path that does not fit 259 bytes.
  int StartConvert(int beginMs, int endMs, const char* outputPath);
  int StartConvertW(int beginMs, int endMs, const wchar_t* outputPath);
  int StartExportConvert(int beginMs, int endMs, const char* outputPath);
  int StartExportConvertW(int beginMs, int endMs, const wchar_t* outputPath);
  int SetExportConvertType(int type);
  int SetExportFileDataCallBack(void* user, void* fn);
  // The engine's own results (0 success); 1 without a handle.
  int EnAbleLogoFliter(int enable);
  int SetLogoFliterInfo(const char* logoPicturePath);
  int EnAbleTextFliter(int enable);
  int SetTextFliterInfo(const char* text);
  int IsOpen() const { return m_hConvert != nullptr; }
  int HasHandle() const { return IsOpen(); }
  // The recordings the engine left out of the job because they did not
  // open; empty without a handle.
  std::vector<ConvertLeftOutFile> LeftOut() const;
  // Why the job's last start or run failed, as the engine says; "" without
  // a handle or when none did.
  std::string FailureText() const;

 private:
  using OpenFn = decltype(&AVPLAY_OpenConvert);
  int Open(OpenFn open, const char* plugin, const char (*files)[260], const int* channels, int count, int encMp4,
           int audioFile, int* widths, int* heights, int maxFrame);

  CAVConvertMulti* m_hConvert = nullptr;
};

class CAVConvertorMulti {
 public:
  CAVConvertorMulti() = default;
  virtual ~CAVConvertorMulti();
  CAVConvertorMulti(const CAVConvertorMulti&) = delete;
  CAVConvertorMulti& operator=(const CAVConvertorMulti&) = delete;

  // Adds one segment to the job (made on first use): 0 with its index in
  // *outSegment; else a check's answer or the engine's result, as for
  // OpenConvert.
  int OpenMultiConvert(const char* plugin, const char (*files)[260], const int* channels, int count, int encMp4,
                       int audioFile, int* widths, int* heights, int maxFrame, int* outSegment);
  void MultiConvertSetRanges(int segment, const int* beginMs, const int* endMs);
  void SetMultiConvertAutoSplitByFps(double threshold);
  int SetConvertMultiCallBack(void* user, ConvertCallback fn);
  int MultiConvertSetKeepEncrypted(int keep);
  int MultiConvertSetOutputQuality(int quality);
  int SetMultiConvertUserName(const char* name);
  int StartMultiConvert(const char* outputPath);
  int StartMultiConvertW(const wchar_t* outputPath);
  int StopMultiConvert();
  void CloseMultiConvert();
  bool HasHandle() const { return m_hConvert != nullptr; }
  // As CAVConvertor's, over every segment opened so far.
  std::vector<ConvertLeftOutFile> LeftOut() const;
  std::string FailureText() const;

 private:
  CAVConvertMulti* m_hConvert = nullptr;
};
