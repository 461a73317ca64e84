// The AVPLAY_ conversion entries: argument checks and log lines over the
// conversion job.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "helper/LogFile.h"
#include "platform/Path.h"
#include "playcore/ConvertApi.h"
#include "playcore/convert/ConvertMulti.h"

namespace {

// True as soon as one path ends in .wav in whatever case, since the extension is lowered before
// the compare: "a.WAV" counts. Both open routes then refuse the whole list, not just that file. A
// null list holds none, and so does a count of zero or less.
bool HoldsWav(const char (*files)[260], int count) {
  if (!files) return false;
  // An entry may fill its 260 bytes without a terminator, so strnlen bounds the length before the
  // string is built.
  for (int i = 0; i < count; ++i)
    if (lunoq::LowerExtension(std::string(files[i], strnlen(files[i], 260))) == ".wav") return true;
  return false;
}

// Writes the arguments of an open call, one value to a line. It runs before the job opens
// anything, so a failed open still leaves its arguments in the log. Null is accepted for the
// plug-in name, the files and the channels.
void LogOpen(const char* who, const void* converter, const char* pluginName, const char (*files)[260],
             const int* channels, int count, int encMp4, int audioFile, int passwordCount, int maxFrame) {
  LogFile* log = GetLogFile();
  log->WriteLog(kLogInfo, "%s(%p)", who, converter);
  log->WriteLog(kLogInfo, "bEncMp4=%d", encMp4);
  log->WriteLog(kLogInfo, "nAudioFile=%d", audioFile);
  log->WriteLog(kLogInfo, "nNum=%d", count);
  // How many passwords, never which.
  log->WriteLog(kLogInfo, "nPwdNum=%d", passwordCount);
  log->WriteLog(kLogInfo, "maxFrame=%d", maxFrame);
  log->WriteLog(kLogInfo, "factory=%s", pluginName ? pluginName : "null");
  // At most 16 files are listed, while nNum keeps the full number: 20 files give nNum=20 and the
  // pairs 0 to 15. A missing channel array shows as channel 0, and %.260s stops at the end of an
  // entry that has no terminator.
  for (int i = 0; files && i < count && i < 16; ++i) {
    log->WriteLog(kLogInfo, "nChn[%d]=%d", i, channels ? channels[i] : 0);
    log->WriteLog(kLogInfo, "szMulFile[%d]=%.260s", i, files[i]);
  }
}

// Shared by AVPLAY_OpenConvert and AVPLAY_OpenExportConvert: creates the job, opens it and hands
// it over in one call. The caller owns *out after a 0 and gives it back through one of the close
// entries. Each failure, whatever its cause, comes back as 1.
int OpenJob(const char* who, const char* pluginName, const char (*files)[260], int* channels, int count, int encMp4,
            int audioFile, AVFILEPassword_S* passwords, int passwordCount, int* widths, int* heights, int maxFrame,
            CAVConvertMulti** out) {
  // Cleared before the other checks, so that a refused call leaves null in the caller's variable
  // and not an old handle.
  if (out) *out = nullptr;
  if (!out || HoldsWav(files, count)) return 1;
  auto* job = new (std::nothrow) CAVConvertMulti();
  if (!job) return 1;
  LogOpen(who, job, pluginName, files, channels, count, encMp4, audioFile, passwordCount, maxFrame);
  int segment = -1;
  const int result = job->OpenFile(pluginName, files, channels, count, encMp4, audioFile, passwords, passwordCount,
                                   widths, heights, &segment);
  if (result != 0) {
    delete job;
    return 1;
  }
  job->SetMaxFrame(maxFrame);
  *out = job;
  return 0;
}

}  // namespace

// First step of the multi route: create, open with AVPLAY_OpenMultiConvert, set options, start,
// stop, close. The result is null when memory runs out, and the entries that take the handle test
// for that.
CAVConvertMulti* AVPLAY_NewMultiConvert(void) {
  auto* job = new (std::nothrow) CAVConvertMulti();
  GetLogFile()->WriteLog(kLogInfo, "AVPLAY_NewMultiConvert(%p)", static_cast<void*>(job));
  return job;
}

// Opens files into a converter the caller already owns. On failure the converter stays alive,
// unlike in OpenJob, and the result of OpenFile is passed on unchanged; the caller still has to
// close it.
int AVPLAY_OpenMultiConvert(CAVConvertMulti* converter, const char* pluginName, const char (*files)[260], int* channels,
                            int count, int encMp4, int audioFile, AVFILEPassword_S* passwords, int passwordCount,
                            int* widthsOut, int* heightsOut, int maxFrame, int* outSegment) {
  LogOpen("AVPLAY_OpenMultiConvert", converter, pluginName, files, channels, count, encMp4, audioFile, passwordCount,
          maxFrame);
  if (!converter || HoldsWav(files, count)) return 1;
  if (outSegment) *outSegment = -1;
  const int result = converter->OpenFile(pluginName, files, channels, count, encMp4, audioFile, passwords,
                                         passwordCount, widthsOut, heightsOut, outSegment);
  converter->SetMaxFrame(maxFrame);
  return result;
}

// Ends the handle's life: Close runs first, then the object is deleted, so no other entry may be
// given this pointer afterwards. Null is an error here, whereas AVPLAY_CloseConvert takes it as
// nothing to do.
int AVPLAY_CloseMultiConvert(CAVConvertMulti* converter) {
  GetLogFile()->WriteLog(kLogInfo, "AVPLAY_CloseMultiConvert(%p)", static_cast<void*>(converter));
  if (!converter) return 1;
  converter->Close();
  delete converter;
  return 0;
}

int AVPLAY_StartMultiConvert(CAVConvertMulti* converter, const char* outputPath) {
  return converter ? converter->Start(outputPath) : 1;
}

// Reports 0 once Stop returns, whatever Stop gave back; AVPLAY_StopConvert passes that result on.
int AVPLAY_StopMultiConvert(CAVConvertMulti* converter) {
  GetLogFile()->WriteLog(kLogInfo, "AVPLAY_StopMultiConvert(%p)", static_cast<void*>(converter));
  if (!converter) return 1;
  converter->Stop();
  return 0;
}

// As in the setters below, 1 means only that the handle was null; a value is handed on without a
// check of its range here.
int AVPLAY_MultiConvertSetRange(CAVConvertMulti* converter, int segment, int beginMs, int endMs) {
  if (!converter) return 1;
  converter->SetRange(segment, beginMs, endMs);
  return 0;
}

int AVPLAY_MultiConvertSetRanges(CAVConvertMulti* converter, int segment, int* beginMs, int* endMs) {
  if (!converter) return 1;
  converter->SetRanges(segment, beginMs, endMs);
  return 0;
}

int AVPLAY_MultiConvertSetFZ(CAVConvertMulti* converter, int segment, int value) {
  if (!converter) return 1;
  converter->SetFZ(segment, value);
  return 0;
}

int AVPLAY_MultiConvertSetBitRate(CAVConvertMulti* converter, int bitRate) {
  if (!converter) return 1;
  converter->SetBitRate(bitRate);
  return 0;
}

int AVPLAY_MultiConvertSetKeepEncrypted(CAVConvertMulti* converter, int keep) {
  if (!converter) return 1;
  converter->SetKeepEncrypted(keep);
  return 0;
}

int AVPLAY_MultiConvertSetOutputQuality(CAVConvertMulti* converter, int quality) {
  if (!converter) return 1;
  converter->SetOutputQuality(static_cast<unsigned>(quality));
  return 0;
}

int AVPLAY_SetMultiConvertAutoSplitByFps(CAVConvertMulti* converter, double fpsThreshold) {
  GetLogFile()->WriteLog(kLogInfo, "AVPLAY_SetMultiConvertAutoSplitByFps(%p), dFpsThreshold=%f",
                         static_cast<void*>(converter), fpsThreshold);
  if (!converter) return 1;
  converter->SetAutoSplitByFps(fpsThreshold);
  return 0;
}

int AVPLAY_SetMultiConvertUserName(CAVConvertMulti* converter, const char* userName) {
  GetLogFile()->WriteLog(kLogInfo, "AVPLAY_SetMultiConvertUserName(%p)", static_cast<void*>(converter));
  if (!converter) return 1;
  converter->SetUserName(userName);
  return 0;
}

// A null converter is passed over and still gives 0; AVPLAY_SetConvertCallBack gives 1 for it.
int AVPLAY_SetConvertMultiCallBack(CAVConvertMulti* converter, void* user, ConvertCallback fn) {
  GetLogFile()->WriteLog(kLogInfo, "AVPLAY_SetConvertMultiCallBack(%p)", static_cast<void*>(converter));
  if (converter) converter->SetCallBack(user, fn);
  return 0;
}

int AVPLAY_OpenConvert(const char* pluginName, const char (*files)[260], int* channels, int count, int encMp4,
                       int audioFile, AVFILEPassword_S* passwords, int passwordCount, int* widthsOut, int* heightsOut,
                       int maxFrame, CAVConvertMulti** out) {
  return OpenJob("AVPLAY_OpenConvert", pluginName, files, channels, count, encMp4, audioFile, passwords, passwordCount,
                 widthsOut, heightsOut, maxFrame, out);
}

// Opens exactly as AVPLAY_OpenConvert does, apart from the name in the log. What makes it an
// export is the later use of the export start, stop and close entries.
int AVPLAY_OpenExportConvert(const char* pluginName, const char (*files)[260], int* channels, int count, int encMp4,
                             int audioFile, AVFILEPassword_S* passwords, int passwordCount, int* widthsOut,
                             int* heightsOut, int maxFrame, CAVConvertMulti** out) {
  return OpenJob("AVPLAY_OpenExportConvert", pluginName, files, channels, count, encMp4, audioFile, passwords,
                 passwordCount, widthsOut, heightsOut, maxFrame, out);
}

// Covers segment 0 only, and the range has to be set before Start is called. The last two
// arguments are ignored.
int AVPLAY_StartConvert(CAVConvertMulti* converter, int beginMs, int endMs, const char* outputPath, int, int) {
  if (!converter) return 1;
  converter->SetRange(0, beginMs, endMs);
  return converter->Start(outputPath);
}

int AVPLAY_StartExportConvert(CAVConvertMulti* converter, int beginMs, int endMs, const char* outputPath) {
  if (!converter) return 1;
  converter->SetRange(0, beginMs, endMs);
  return converter->StartExport(outputPath);
}

int AVPLAY_StopConvert(CAVConvertMulti* converter) { return converter ? converter->Stop() : 1; }

int AVPLAY_StopExportConvert(CAVConvertMulti* converter) { return converter ? converter->StopExport() : 1; }

int AVPLAY_CloseConvert(CAVConvertMulti* converter) {
  if (converter) {
    converter->Close();
    delete converter;
  }
  return 0;
}

int AVPLAY_CloseExportConvert(CAVConvertMulti* converter) {
  if (converter) {
    converter->CloseExport();
    delete converter;
  }
  return 0;
}

int AVPLAY_SetConvertCallBack(CAVConvertMulti* converter, void* user, ConvertCallback fn) {
  if (!converter) return 1;
  converter->SetCallBack(user, fn);
  return 0;
}

int AVPLAY_SetConvertAutoSplitByFps(CAVConvertMulti* converter, double fpsThreshold) {
  if (!converter) return 1;
  converter->SetAutoSplitByFps(fpsThreshold);
  return 0;
}

int AVPLAY_SetConvertUserName(CAVConvertMulti* converter, const char* userName) {
  if (!converter) return 1;
  converter->SetUserName(userName);
  return 0;
}

int AVPLAY_SetExportConvertType(CAVConvertMulti* converter, int type) {
  if (!converter) return 1;
  converter->SetExportType(type);
  return 0;
}

int AVPLAY_EnAbleLogoFliter(CAVConvertMulti* converter, int enable) {
  GetLogFile()->WriteLog(kLogInfo, "AVPLAY_EnAbleLogoFliter(%p)", static_cast<void*>(converter));
  if (!converter) return 1;
  converter->EnableLogoFliter(enable);
  return 0;
}

int AVPLAY_EnAbleTextFliter(CAVConvertMulti* converter, int enable) {
  GetLogFile()->WriteLog(kLogInfo, "AVPLAY_EnAbleTextFliter(%p)", static_cast<void*>(converter));
  if (!converter) return 1;
  converter->EnableTextFliter(enable);
  return 0;
}

int AVPLAY_SetLogoFliterInfo(CAVConvertMulti* converter, const char* logoPicturePath) {
  GetLogFile()->WriteLog(kLogInfo, "AVPLAY_SetLogoFiterInfo(%p)", static_cast<void*>(converter));
  if (!converter) return 1;
  return converter->SetLogoFliterInfo(logoPicturePath, 0, 0);
}

int AVPLAY_SetTextFliterInfo(CAVConvertMulti* converter, const char* text) {
  GetLogFile()->WriteLog(kLogInfo, "AVPLAY_SetTextFliterInfo(%p)", static_cast<void*>(converter));
  if (!converter) return 1;
  return converter->SetTextFliterInfo(text, 0, 0);
}

// Copies the failure text, cut to fit and always terminated: with size 8, "disk full" becomes
// "disk fu". A size below 1 is refused because there would be no room for the terminator.
int AVPLAY_GetConvertFailure(CAVConvertMulti* converter, char* text, int size) {
  if (!converter || !text || size < 1) return 1;
  snprintf(text, static_cast<size_t>(size), "%s", converter->FailureText().c_str());
  return 0;
}

// Returns how many files were left out, not how many were copied: with 5 left out and size 3,
// three entries are filled and the result is 5. A null out with size 0 asks for the number alone.
// Errors are -1, because 1 would be a valid number.
int AVPLAY_GetConvertLeftOut(CAVConvertMulti* converter, ConvertLeftOutFile* out, int size) {
  if (!converter || size < 0 || (!out && size > 0)) return -1;
  const std::vector<CAVConvertMulti::LeftOutFile>& left = converter->LeftOut();
  for (size_t i = 0; i < left.size() && i < static_cast<size_t>(size); ++i) {
    ConvertLeftOutFile& to = out[i];
    to = {};
    to.segment = left[i].segment;
    to.index = left[i].index;
    to.channel = left[i].channel;
    to.result = left[i].result;
    snprintf(to.path, sizeof to.path, "%s", left[i].path.c_str());
  }
  return static_cast<int>(left.size());
}

int AVPLAY_SetConvertThreads(int threads) {
  SetConvertThreads(threads);
  return 0;
}

int AVPLAY_SetConvertToolTip(int, int) { return 1; }
int AVPLAY_SetConvertVideoParam(int, int, int, int, int, int) { return 1; }
int AVPLAY_SetExportFileDataCallBack(int first, int, int) { return first == 0 ? 1 : 0; }
int AVPLAY_WriteAllXml(int, int, int, int) { return 1; }
