// The recorder's side-data record that converted AVI files carry: the
// sections of a plug-in side-data frame written back in the recorder's own
// block layout (sections in ascending flag order: G-sensor, 0x02, status,
// GPS), which the plug-ins' parser (BuildSideDataFrame) reads again.
#pragma once

#include <cstdint>

#include "recplug_common/AVFileDefine.h"

// The record of a side-data frame of length bytes into out (capacity at
// least 128 bytes): its length, 0 when the frame holds none of these sections.
int BuildAviSideRecord(const uint8_t* frame, int length, uint8_t* out, int capacity);

// Degrees, whole minutes and the rest in 1/10,000,000 seconds of |value|.
void SplitDegrees(double value, int* degrees, int* minutes, int* fraction);
