// Records the main program receives from the plug-in interface: the group
// record of a search and the status and position sections of side data.
//
// LOCAL COPY: these belong to the plug-in interface's public header in
// src/recplug_common/. Until that header is part of the tree they are
// declared here with the same layout (pinned below); when it lands, this
// file includes it instead and keeps only ST_GroupInfo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/SystemTime.h"

#ifndef LUNOQ_AVFILE_GROUP_ITEM_DEFINED
#define LUNOQ_AVFILE_GROUP_ITEM_DEFINED

struct AVFILEGroupItem_S {
  char szFile[16][260];
  char szPicture[16][260];
  int32_t nChannel[16];
  int32_t nFileType[16];  // bit 0 alarm, bit 1 encrypted
  int32_t nFileNum;
  lunoq::SystemTime stBegin;
  int32_t nTotalMs;
  uint8_t ioNames[344];  // AVFILEIOName_S
};
static_assert(sizeof(AVFILEGroupItem_S) == 8816);
static_assert(offsetof(AVFILEGroupItem_S, szPicture) == 4160);
static_assert(offsetof(AVFILEGroupItem_S, nChannel) == 8320);
static_assert(offsetof(AVFILEGroupItem_S, nFileType) == 8384);
static_assert(offsetof(AVFILEGroupItem_S, nFileNum) == 8448);
static_assert(offsetof(AVFILEGroupItem_S, stBegin) == 8452);
static_assert(offsetof(AVFILEGroupItem_S, nTotalMs) == 8468);
static_assert(offsetof(AVFILEGroupItem_S, ioNames) == 8472);

#pragma pack(push, 1)
struct ST_BFrameStatus {
  uint8_t AccStatus;
  uint8_t Brake;
  uint8_t Winker;
  uint8_t TempValid;
  uint8_t TempUnit;
  uint8_t SpeedValid;
  uint8_t SpeedUnit;
  uint8_t AlarmIn;
  int16_t Temperature;
  int16_t speed;
  uint8_t reserved[16];
};
static_assert(sizeof(ST_BFrameStatus) == 28);

struct ST_BFrameGps {
  int32_t bGpsValid;
  int32_t cSpeedUnit;
  uint16_t usGpsAngle;
  uint16_t usSpeed;
  double lng;
  double lat;
  uint16_t nSpinHz;
  uint8_t reserved1[2];
  int32_t drivenDistance;
  uint8_t reserved2[8];
};
static_assert(sizeof(ST_BFrameGps) == 44);
static_assert(offsetof(ST_BFrameGps, lng) == 12);
static_assert(offsetof(ST_BFrameGps, drivenDistance) == 32);
#pragma pack(pop)

#endif  // LUNOQ_AVFILE_GROUP_ITEM_DEFINED

// The main program's group record: the delivered layout, then its own fields.
struct ST_GroupInfo {
  AVFILEGroupItem_S item;
  char szWorkPath[260];
  int32_t bPlayed;
};
static_assert(offsetof(ST_GroupInfo, szWorkPath) == 8816);
