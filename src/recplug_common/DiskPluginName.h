// The disk plug-in's file name, which the engine asks first for a drive root
// and callers name when they open a recorder disk.
#pragma once

inline constexpr const char* kDiskPluginFileName = "recplug_diskdat.so";
