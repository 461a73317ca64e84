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
  explicit CFileAssociations(std::wstring program, IAccountSettings* settings = nullptr);

  // "Lunoq" followed by the extension, and the older "LunoqPlayer" form.
  static std::wstring MakeProgId(const std::wstring& extension);
  static std::wstring MakeLegacyProgId(const std::wstring& extension);
  // The recording type of an extension (letter case ignored); null when the
  // extension is not one of ours.
  static const RecordingFileType* FindRecordingType(const std::wstring& extension);

  // Writes the association files; false (with a log line) when the
  // extension, ProgID or program is refused or a write failed.
  static bool RegisterFileTypeKeys(const std::wstring& extension, const std::wstring& program,
                                   const std::wstring& progId, const std::wstring& icon,
                                   const std::wstring& description);
  // RegisterFileTypeKeys, then the desktop databases are refreshed.
  static bool WriteFileTypeRegistration(const std::wstring& extension, const std::wstring& program,
                                        const std::wstring& progId, const std::wstring& icon,
                                        const std::wstring& description);
  // True when the extension's default application is the ProgID's entry
  // and that entry starts exactly this program.
  static bool IsFileTypeRegistration(const std::wstring& extension, const std::wstring& progId,
                                     const std::wstring& program);
  static void NotifyAssociationsChanged();

  // flag non-zero: associate and remove the older ProgID's files; flag 0:
  // remove the association when it is ours.
  bool SetFileAssociation(const std::wstring& extension, const std::wstring& progId, const std::wstring& olderProgId,
                          int flag);
  bool RegisterFileType(const std::wstring& extension, int flag);
  bool IsFileTypeAssociated(const std::wstring& extension);
  // Associates every extension of [SYSTEM] RELATE_FILE_LIST (";"-separated)
  // and deletes the key; nothing when the list is empty.
  void LoadRelateFileList();

  // The folders used, from XDG_DATA_HOME and XDG_CONFIG_HOME.
  static std::string DataHome();
  static std::string MimeAppsListPath();

 private:
  bool Unregister(const std::wstring& extension, const std::wstring& progId);

  std::wstring m_szExePath;
  IAccountSettings* m_pSettings;
};
