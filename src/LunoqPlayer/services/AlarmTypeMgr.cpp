/*
 * Builds the filter list in display order: the entry for all types first, then three ranges of
 * alarm ids named by the alarm language manager.
 */
#include "LunoqPlayer/services/AlarmTypeMgr.h"

#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/RecordColor.h"

int CAlarmTypeMgr::BuildList(const TextWidthFn& textWidth, int margin, std::vector<ST_AlarmTypeItem>& list) const {
  // Calling an empty std::function would throw, so without a measuring function each width is just
  // its margin.
  auto width = [&](const std::string& text) { return text.empty() || !textWidth ? 0 : textWidth(text); };
  ST_AlarmTypeItem all;
  all.nAlarmType = -1;
  all.strName = CLanguage::GetInstance()->GetString(10018);
  all.nWidth = width(all.strName) + kAllTypesMargin;
  list.push_back(all);

  CRecordAlarmLangMgr fallback;
  CRecordAlarmLangMgr* names = CRecordAlarmLangMgr::GetInstance();
  if (!names) names = &fallback;
  auto add = [&](int first, int last) {
    for (int id = first; id <= last; ++id) {
      ST_AlarmTypeItem item;
      item.nAlarmType = id;
      item.strName = names->GetAlarmName(id);
      item.nWidth = width(item.strName) + margin;
      list.push_back(item);
    }
  };
  // 8 + 4 + 7 ids and the first entry make the 20 of kEntryCount; change them together.
  add(1001, 1008);
  add(1017, 1020);
  add(1101, 1107);
  return 0;
}
