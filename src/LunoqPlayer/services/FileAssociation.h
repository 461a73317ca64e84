// File-type associations. The registry's class keys become one per-user
// store, "Lunoq/FileTypes.ini" in the XDG config folder (mode 0600): each
// key path ("\"-separated, for example "Lunoq.avi\Shell\Open\Command") is a
// section and its default value the entry "Default". Only the recording
// extensions of the system are ever associated.
#pragma once

#include <string>

// Path of the store.
std::string FileTypeStorePath();

// True for the recording extensions the program opens (".avi", ".mp4",
// ".flv", ".dat", ".264", ".h264", ".grec"; letter case ignored).
bool IsRecordingExtension(const std::wstring& extension);

// "Lunoq" + extension, and the older "LunoqPlayer" + extension.
std::wstring MakeProgId(const std::wstring& extension);
std::wstring MakeLegacyProgId(const std::wstring& extension);

// The open command of a program: the quoted path, a space, then "%1" quoted.
std::wstring MakeOpenCommand(const std::wstring& programPath);

// True when the extension's key names the ProgID and the ProgID's open
// command is exactly the quoted program path followed by "%1" (case ignored).
bool IsFileTypeRegistration(const std::wstring& extension, const std::wstring& progId,
                            const std::wstring& programPath);
// Writes the extension's key, the ProgID's key with its description, its
// icon, "Shell" = "Open" and the open command. False when the store cannot
// be written or the extension is not a recording extension.
bool WriteFileTypeRegistration(const std::wstring& extension, const std::wstring& programPath,
                               const std::wstring& progId, const std::wstring& icon,
                               const std::wstring& description);
// Removes a key and all keys below it.
void DeleteFileTypeKey(const std::wstring& keyPath);
// The default value of a key, empty when missing.
std::wstring ReadFileTypeKey(const std::wstring& keyPath);
