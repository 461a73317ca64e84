// The process-wide watermark-check switch the channels read per frame (set
// by AVPLAY_SetVideoParam, 0 at load).
#pragma once

void SetWaterMarkSwitch(int enable);
int WaterMarkSwitch();
