// The conversion job of a convert, export or multi-convert dialog, made and
// ended one way for all of them. A dialog owns one CDialogConvertor for its
// whole life: the job is ended (the engine's thread stopped, then the job
// closed) by End, which a dialog calls when its run stops, and by the
// owner's destructor, so no engine message is posted to a dialog that is
// gone. OpenGroupConvert is the open the convert and export dialogs share.
#pragma once

#include <string>

#include "LunoqPlayer/services/GroupInfo.h"
#include "LunoqPlayer/playback/AVConvertor.h"

namespace lunoq::convert {

// What ends each kind of job.
inline void EndJob(CAVConvertor& job) {
  job.StopConvert();
  job.CloseConvert();
}
inline void EndJob(CAVConvertorMulti& job) {
  job.StopMultiConvert();
  job.CloseMultiConvert();
}

template <class Job>
class CDialogConvertor {
 public:
  CDialogConvertor() = default;
  ~CDialogConvertor() { End(); }
  CDialogConvertor(const CDialogConvertor&) = delete;
  CDialogConvertor& operator=(const CDialogConvertor&) = delete;

  Job* operator->() { return &m_job; }
  const Job* operator->() const { return &m_job; }
  Job& Get() { return m_job; }
  bool IsOpen() const { return m_job.HasHandle(); }
  void End() { EndJob(m_job); }

 private:
  Job m_job;
};

// The host's plug-in name, the engine's record field for it.
void HostPluginName(char (&plugin)[48]);

// The open of a convert or export dialog: the plug-in of the first input
// (the engine's check with the remembered passwords, from the host's plug-in
// name), the output folder stamped with the time under the settings' output
// folder (empty when it cannot be made), then the job's open; `opened` is
// the open's answer (0 opened).
struct GroupConvertOpen {
  int opened = 1;
  char plugin[48] = {};
  std::string folder;
  int widths[16] = {};
  int heights[16] = {};
};
enum class GroupConvertKind { kVideo, kExport };
GroupConvertOpen OpenGroupConvert(CDialogConvertor<CAVConvertor>& job, GroupConvertKind kind,
                                  const ST_GroupInfo& inputs, const int* channels, int audioFile, bool mp4);

}  // namespace lunoq::convert
