// The catalog of recording formats: for each file extension the plug-in
// that reads it, its MIME type and where the program offers it. The file
// dialog's filter, the files played at once after an open, the file
// associations, the association dialog's fixed rows and the mini player's
// choice of plug-in all come from this one table; a new format is one row
// here (and its plug-in).
#pragma once

#include <strings.h>

#include <string>
#include <string_view>
#include <vector>

namespace lunoq {

enum RecordingFormatFlag : unsigned {
  kFormatOpenDialog = 1u << 0,       // offered by the program's file dialog
  kFormatPlayAtOnce = 1u << 1,       // an opened file of it is played at once
  kFormatAssociable = 1u << 2,       // the program may become its default application
  kFormatAssociationList = 1u << 3,  // always a row of the association dialog, in catalog order
  kFormatOwnMimeType = 1u << 4,      // its MIME type is ours, described by our package file
  kFormatExternalPlugin = 1u << 5,   // its plug-in is not built here; it may be installed beside the engine
};

struct RecordingFormat {
  const char* extension;  // lower case, with its dot
  const char* plugin;     // the plug-in file of the program folder that reads it
  const char* mimeType;   // null for a format the program never associates
  unsigned flags;

  constexpr bool Has(unsigned flag) const { return (flags & flag) == flag; }
};

inline constexpr RecordingFormat kRecordingFormats[] = {
    {".avi", "recplug_avi.so", "video/x-msvideo",
     kFormatOpenDialog | kFormatPlayAtOnce | kFormatAssociable | kFormatAssociationList},
    {".dat", "recplug_dat.so", "application/x-lunoq-dat",
     kFormatOpenDialog | kFormatPlayAtOnce | kFormatAssociable | kFormatAssociationList | kFormatOwnMimeType},
    {".mp4", "recplug_mp4.so", "video/mp4", kFormatOpenDialog | kFormatAssociable | kFormatAssociationList},
    {".flv", "recplug_flv.so", "video/x-flv", kFormatOpenDialog | kFormatAssociable},
    {".264", "recplug_asf.so", "application/x-lunoq-264",
     kFormatOpenDialog | kFormatPlayAtOnce | kFormatAssociable | kFormatAssociationList | kFormatOwnMimeType},
    {".h264", "recplug_auds.so", "application/x-lunoq-h264",
     kFormatOpenDialog | kFormatPlayAtOnce | kFormatAssociable | kFormatAssociationList | kFormatOwnMimeType},
    {".grec", "recplug_ttx.so", "application/x-lunoq-grec",
     kFormatOpenDialog | kFormatPlayAtOnce | kFormatAssociable | kFormatAssociationList | kFormatOwnMimeType},
    {".mdv", "recplug_mdv.so", nullptr, kFormatOpenDialog | kFormatPlayAtOnce | kFormatExternalPlugin},
    {".asf", "recplug_asf.so", nullptr, 0},
};

// The format of an extension given with its dot, letter case ignored; null
// when it is none of the catalog's.
inline const RecordingFormat* FindRecordingFormat(std::string_view extension) {
  for (const RecordingFormat& format : kRecordingFormats) {
    const std::string_view own(format.extension);
    if (extension.size() == own.size() && strncasecmp(extension.data(), own.data(), own.size()) == 0) return &format;
  }
  return nullptr;
}

// The formats that have every one of flags, in catalog order.
inline std::vector<const RecordingFormat*> RecordingFormatsWith(unsigned flags) {
  std::vector<const RecordingFormat*> out;
  for (const RecordingFormat& format : kRecordingFormats)
    if (format.Has(flags)) out.push_back(&format);
  return out;
}

}  // namespace lunoq
