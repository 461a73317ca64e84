// The fixed list of alarm types that the file-type dialog offers as its
// filter, with each type's name (UTF-8) and the pixel width the name needs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "helper/StaticObject.h"

struct ST_AlarmTypeItem {
  int nAlarmType = 0;  // -1: all types
  std::string strName;
  int nWidth = 0;  // the name's width plus the margin
};

class CAlarmTypeMgr : public CStaticObject<CAlarmTypeMgr> {
 public:
  static constexpr int kAllTypesMargin = 22;
  static constexpr int kEntryCount = 20;

  ~CAlarmTypeMgr() override = default;

  // Width in pixels of a text in the caller's font (the dialog's font metrics).
  using TextWidthFn = std::function<int(const std::string&)>;
  // Appends the 20 entries (the list is not cleared): all types (string
  // 10018, width + 22), then 1001..1008, 1017..1020 and 1101..1107 with
  // their alarm names (width + margin). Returns 0.
  int BuildList(const TextWidthFn& textWidth, int margin, std::vector<ST_AlarmTypeItem>& list) const;
};
