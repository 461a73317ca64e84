// File-type associations of the recording extensions, the freedesktop way.
//
// An extension is written with its dot (".dat"). Its ProgID ("Lunoq.dat")
// names a desktop entry, $XDG_DATA_HOME/applications/<ProgID>.desktop, that
// opens the file with the program ("\"<program>\" %f"), and the user's
// default application for the extension's MIME type in
// $XDG_CONFIG_HOME/mimeapps.list ([Default Applications]). Extensions that
// have no MIME type of their own on a desktop (.dat, .264, .h264, .grec) get
// one, described in $XDG_DATA_HOME/mime/packages/<ProgID>.xml. The MIME and
// desktop databases are refreshed with update-mime-database and
// update-desktop-database where present.
//
// Extensions, ProgIDs, the program and the description are UTF-8.
//
// Only the associable recording extensions of the catalog are ever written or
// removed, and an association is removed only when it is ours: the default
// names our entry and our entry starts this program.
#pragma once

#include <string>

#include "LunoqPlayer/accounts/AccountSettings.h"
#include "recplug_common/RecordingFormats.h"

// The recording formats the program may associate are those of the catalog
// with kFormatAssociable.
using RecordingFileType = lunoq::RecordingFormat;

class CFileAssociations {
 public:
  // program: the full path of the running program (the settings' m_szExePath).
  // settings: for [SYSTEM] RELATE_FILE_LIST; may be null.
  explicit CFileAssociations(std::string program, IAccountSettings* settings = nullptr);

  // "Lunoq" followed by the extension, and the older "LunoqPlayer" form.
  static std::string MakeProgId(const std::string& extension);
  static std::string MakeLegacyProgId(const std::string& extension);
  // The recording type of an extension (letter case ignored); null when the
  // extension is not one of ours.
  static const RecordingFileType* FindRecordingType(const std::string& extension);

  // Writes the association files; false (with a log line) when the
  // extension, ProgID or program is refused or a write failed.
  static bool RegisterFileTypeKeys(const std::string& extension, const std::string& program, const std::string& progId,
                                   const std::string& icon, const std::string& description);
  // RegisterFileTypeKeys, then the desktop databases are refreshed.
  static bool WriteFileTypeRegistration(const std::string& extension, const std::string& program,
                                        const std::string& progId, const std::string& icon,
                                        const std::string& description);
  // True when the extension's default application is the ProgID's entry
  // and that entry starts exactly this program.
  static bool IsFileTypeRegistration(const std::string& extension, const std::string& progId,
                                     const std::string& program);
  static void NotifyAssociationsChanged();

  // flag non-zero: associate and remove the older ProgID's files; flag 0:
  // remove the association when it is ours.
  bool SetFileAssociation(const std::string& extension, const std::string& progId, const std::string& olderProgId,
                          int flag);
  bool RegisterFileType(const std::string& extension, int flag);
  bool IsFileTypeAssociated(const std::string& extension);
  // Associates every extension of [SYSTEM] RELATE_FILE_LIST (";"-separated)
  // and deletes the key; nothing when the list is empty.
  void LoadRelateFileList();

  // The folders used, from XDG_DATA_HOME and XDG_CONFIG_HOME.
  static std::string DataHome();
  static std::string MimeAppsListPath();

 private:
  bool Unregister(const std::string& extension, const std::string& progId);

  std::string m_szExePath;
  IAccountSettings* m_pSettings;
};
