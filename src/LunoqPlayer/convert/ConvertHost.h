// What the conversion dialogs need of the program around them: the main
// window's stop of playback and its plug-in name for the current source,
// the folder and picture choosers, the file manager, and the finish sound.
// The program installs its own host at start; tests install one that
// answers without a person. CDesktopConvertHost is the desktop's part of
// a host: it chooses with QFileDialog, shows files through the freedesktop
// file manager over D-Bus (else opens the folder) and plays sounds through
// the output library.
#pragma once

#include <string>

class QWidget;

class IConvertHost {
 public:
  virtual ~IConvertHost() = default;
  // CRavelleDlg::StopPlaying: stops the video grid when it plays.
  virtual void StopPlaying() = 0;
  // The plug-in file name chosen for the current source (at most 47 bytes).
  virtual std::string GetPluginName() = 0;
  // Paths are UTF-8.
  // A folder chosen from `initial`; empty when the user cancels.
  virtual std::string BrowseFolder(QWidget* parent, const std::string& initial) = 0;
  // A ".png" picture chosen from `folder` (empty: the chooser's own place);
  // empty when the user cancels.
  virtual std::string ChoosePngFile(QWidget* parent, const std::string& folder) = 0;
  // Opens the folder, or shows the file selected in its folder.
  virtual void ShowInFileManager(const std::string& path, bool selectFile) = 0;
  // Plays a wave file and returns when it has ended.
  virtual void PlaySoundSync(const std::string& wavePath) = 0;
};

class CDesktopConvertHost : public IConvertHost {
 public:
  std::string BrowseFolder(QWidget* parent, const std::string& initial) override;
  std::string ChoosePngFile(QWidget* parent, const std::string& folder) override;
  void ShowInFileManager(const std::string& path, bool selectFile) override;
  void PlaySoundSync(const std::string& wavePath) override;
};

// The host in use (until a host is set, one of a process without a player:
// nothing to stop and no plug-in chosen; null restores it).
IConvertHost* ConvertHost();
void SetConvertHost(IConvertHost* host);

// The PCM data of a wave file: false for anything but 8- or 16-bit PCM.
struct WaveData {
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  std::string samples;
};
bool ReadWaveFile(const std::string& path, WaveData* out);
