// Library-wide state of the output interface, reachable from tests.
#pragma once

#include "avrender/SoftwareOutput.h"
#include "avrender/VideoDevice.h"

namespace avrender {

// 1: displayers are SDL displayers and AVSHOW_UnInitialize shuts SDL down.
int UseSdlFlag();
// 1: the probe ruled the accelerated output out.
int NoAcceleratedFlag();
// Replaces the device of the accelerated displayers and the output of the
// software displayers (null restores the real ones).
void SetVideoDeviceFactory(VideoDeviceFactory factory);
void SetSoftwareOutputFactory(SoftwareOutputFactory factory);
// Clears both flags, as after loading the library.
void ResetLibraryState();
// The kind of the displayer behind a handle: 0 SDL, 1 accelerated, 2 software.
int DisplayerKind(void* handle);

}  // namespace avrender
