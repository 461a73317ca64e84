/*
 * Opens a convert or export job for a group of inputs: it settles the plug-in from the first file,
 * makes the output folder, ends the previous job and then calls the open that fits the kind.
 */
#include "LunoqPlayer/convert/DialogConvertor.h"

#include <ctime>
#include <vector>

#include "LunoqPlayer/convert/ConvertHost.h"
#include "LunoqPlayer/convert/ConvertNames.h"
#include "LunoqPlayer/services/Setting.h"
#include "platform/Codepage.h"
#include "playcore/EngineApi.h"

namespace lunoq::convert {

void HostPluginName(char (&plugin)[48]) { lunoq::CopyToField(plugin, ConvertHost()->GetPluginName()); }

GroupConvertOpen OpenGroupConvert(CDialogConvertor<CAVConvertor>& job, GroupConvertKind kind,
                                  const ST_GroupInfo& inputs, const int* channels, int audioFile, bool mp4) {
  CSetting* setting = CSetting::GetInstance();
  GroupConvertOpen out;
  HostPluginName(out.plugin);
  {
    std::vector<ST_AuthPasswordEntry> remembered = setting->CopyAuthPasswords();
    // The entries start zeroed and at most 35 bytes of each text are copied, so shorter passwords
    // are padded with zeros.
    std::vector<AVFILEPassword_S> passwords(remembered.size());
    for (size_t i = 0; i < remembered.size(); ++i)
      std::memcpy(passwords[i].szPassword, remembered[i].text, strnlen(remembered[i].text, 35));
    // out.plugin goes in holding the host's name and is handed to the open below, so this check
    // must come first.
    PlayEngine().AVPLAY_CheckFile(inputs.item.szFiles[0], passwords.empty() ? nullptr : passwords.data(),
                                  static_cast<int>(passwords.size()), setting->m_nCheckPasswordFlag, out.plugin, nullptr,
                                  nullptr);
  }
  out.folder = MakeTimestampedOutputFolder(setting->m_strOutputPath, std::time(nullptr));
  // The dialog's one job object is reused, so a job still open is ended before the next open.
  job.End();
  // Only the video kind makes use of mp4; the export open gets 0 in that place.
  out.opened = kind == GroupConvertKind::kExport
                   ? job->OpenExportConvert(out.plugin, inputs.item.szFiles, channels, inputs.item.nCount, 0, audioFile,
                                            out.widths, out.heights, setting->GetMaxIFrame())
                   : job->OpenConvert(out.plugin, inputs.item.szFiles, channels, inputs.item.nCount, mp4 ? 1 : 0,
                                      audioFile, out.widths, out.heights, setting->GetMaxIFrame());
  return out;
}

}  // namespace lunoq::convert
