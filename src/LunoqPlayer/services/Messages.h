// The main program's private window messages, each with its one number.
// A number may mean different things to different receivers (0x464, 0x142E,
// 0x1432): dispatch is per window (ui/WindowLayer.h), never global. Sent
// messages run their handler before the sender continues, so their pointers
// may point into the sender's stack; posted ones carry values, window-owned
// objects or heap blocks whose owner the comment names.
#pragma once

#include <cstdint>

inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;

// --- Received by the main window (CRavelleDlg) -----------------------------
// Sent by the main window to itself while it drains the side-data queue (UI
// thread); wParam: the section inside the queued frame, lParam: the frame's
// 64-bit time stamp (microseconds). Valid only during the handler. Result 1.
inline constexpr uint32_t WM_MSG_GPS_INFO = WM_USER + 0x1006;              // 0x1406, ST_BFrameGps
inline constexpr uint32_t WM_MSG_STATUS_INFO = WM_USER + 0x1007;           // 0x1407, ST_BFrameStatus
inline constexpr uint32_t WM_MSG_SENSOR_INFO = WM_USER + 0x1008;           // 0x1408, ST_BFrameGSensor
inline constexpr uint32_t WM_MSG_NEW_GYRO_SENSOR_INFO = WM_USER + 0x1014;  // 0x1414, ST_BFrameGyro
// Sent through CRavelleDlg::SwitchPage by the top bar, the file list and the
// preview; wParam: 1113 file page, 1114 video page, 1201 log page.
inline constexpr uint32_t WM_SWITCH_PAGE = WM_USER + 0x1021;  // 0x1421
// From the file list; wParam 1021 (lParam group index), 1036 (group index
// high 16 bits, file index low 16 bits, both signed) or 1037 (lParam a group
// record, may be null).
inline constexpr uint32_t WM_FILE_LIST_PLAY = WM_USER + 0x1023;  // 0x1423
// Posted by the calendar window (CWndCalendar); wParam 1026 opens the day.
inline constexpr uint32_t WM_CALENDAR_DAY_SELECTED = WM_USER + 0x1025;  // 0x1425
// Posted by CDlgFileType and CDlgPanelFile; wParam 1027 open the source
// text, 1032 rebuild the shown group list with the file panel's filter.
inline constexpr uint32_t WM_FILE_SOURCE_COMMAND = WM_USER + 0x1026;  // 0x1426
// Sent by CDlgPreview; wParam 1002, lParam group index: plays the group.
inline constexpr uint32_t WM_PREVIEW_PLAY_ITEM = WM_USER + 0x1028;  // 0x1428
// Sent by the picker manager (CWndPickerManager) to its notify window;
// wParam group index: plays the group.
inline constexpr uint32_t WM_PICKER_PLAY_GROUP = WM_USER + 0x102A;  // 0x142A
// Posted by the folder worker at the end of a folder or file job; wParam the
// job id (the worker's thread id when posting). WM_FOLDER_DAYS_READY comes
// first; stale job ids are ignored.
inline constexpr uint32_t WM_FOLDER_OPENED = WM_USER + 0x102B;      // 0x142B
inline constexpr uint32_t WM_FOLDER_DAYS_READY = WM_USER + 0x102D;  // 0x142D
// Posted by the main window's preview job to the main window (no
// parameters); also posted by CDlgPreview to itself when its loading ends.
inline constexpr uint32_t WM_PREVIEW_FINISHED = WM_USER + 0x102E;  // 0x142E
// Posted by the main window to itself after sorting search results; wParam job id.
inline constexpr uint32_t WM_CURVE_DATA_READY = WM_USER + 0x1033;  // 0x1433
// Posted among the file views (CDlgFileType, CDlgPanelFile); the main window
// posts it on to the file panel. No parameters.
inline constexpr uint32_t WM_REFRESH_FILE_VIEW = WM_USER + 0x1036;  // 0x1436
// Posted by CDlgFileType and CDlgFileTypeEx: the multi-select file dialog.
inline constexpr uint32_t WM_OPEN_FILE_DIALOG = WM_USER + 0x1037;  // 0x1437
// Sent by the recorder-log viewer on a double-click; wParam a SYSTEMTIME. Result 1.
inline constexpr uint32_t WM_PLAY_AT_TIME = WM_USER + 0x1039;  // 0x1439
// Posted by CDlgPreview to the window registered with this number.
inline constexpr uint32_t WM_MSG_LOAD_PAGES_FINISHED = WM_USER + 0x1040;  // 0x1440
// Sent by CRavelleApp's password retry from any thread; wParam the file name
// (wide text), lParam a string object the sender owns that receives the
// password. Result 1 when a password was entered.
inline constexpr uint32_t WM_ASK_PASSWORD = WM_USER + 0x1042;  // 0x1442
// Sent by the picker manager: the preview loads its next pages.
inline constexpr uint32_t WM_MSG_LOAD_NEXT_PAGES = WM_USER + 0x1047;  // 0x1447
// Posted by the folder worker after a search that found groups.
inline constexpr uint32_t WM_SEARCH_RESULTS_READY = WM_USER + 0x1049;  // 0x1449
// From CShowLoading::EnableMainWnd off the UI thread: SendMessageTimeout with
// 3000 ms, posted when that fails; wParam the enable flag.
inline constexpr uint32_t WM_ENABLE_MAIN_WND = WM_USER + 0x1050;  // 0x1450
// Posted by the main window to itself: SetForegroundWindow.
inline constexpr uint32_t WM_BRING_TO_FRONT = WM_USER + 0x1051;  // 0x1451
// Posted by CRavelleDlg::PostCloseMain; no parameters: confirm, then end with IDOK.
inline constexpr uint32_t WM_CLOSE_MAIN = WM_USER + 0x1052;  // 0x1452
// Disk arrival: sent by CDlgFileType::OnDeviceChange (wParam the volume's
// mount point, an 8-bit path valid during the send; the drive letter's
// place), then by the main window to itself from the disk prompt (wParam
// the 8-bit drive path). Result 1.
inline constexpr uint32_t WM_DISK_INSERTED = WM_APP + 1025;     // 0x8401
inline constexpr uint32_t WM_OPEN_DISK_FOLDER = WM_APP + 1026;  // 0x8402
inline constexpr uint32_t WM_OPEN_DISK_DAT = WM_APP + 1027;     // 0x8403

// --- Sent or posted by the main window to other windows --------------------
// To the grid (CDlgVideo::OnMsgCtrlBarCommand): sent by CDlgCtrlBar, posted by
// its jump command, the key handling and CRavelleDlg::StopPlaying; wParam the
// control bar's control id.
inline constexpr uint32_t WM_CTRLBAR_COMMAND = WM_USER + 0x1020;  // 0x1420
// Posted by the page switch to the page shown; only CDlgPanelVideo acts.
inline constexpr uint32_t WM_PAGE_SHOWN = WM_USER + 0x1054;  // 0x1454
// Sent by CDlgFileType::NotifySearchDone to CDlgFileType itself; wParam the
// sorted list of channel numbers found (a null list does nothing).
inline constexpr uint32_t WM_SEARCH_CHANNELS = WM_USER + 0x1048;  // 0x1448
inline constexpr uint32_t WM_CHANNEL_LIST_READY = WM_SEARCH_CHANNELS;

// --- Messages of other windows ---------------------------------------------
// Posted by the grid's end callback (engine thread) to the grid; wParam from the engine.
inline constexpr uint32_t WM_PLAY_END = WM_USER + 0x1005;  // 0x1405
// Posted by the engine (AVPLAY_SetMsgInitDraw) when a channel's picture size
// is known; wParam the channel index.
inline constexpr uint32_t WM_INIT_DRAW = WM_USER + 0x1013;  // 0x1413
// Sent by a preview tile (CWndPreview) to CDlgPreview; wParam 1000 redraw
// cell, 1001 play cell; lParam the cell index.
inline constexpr uint32_t WM_PREVIEW_CELL_NOTIFY = WM_USER + 0x1022;  // 0x1422
// Posted by CDlgCapture to its notify window on a click on its picture.
inline constexpr uint32_t WM_CAPTURE_CLICKED = WM_USER + 0x1029;  // 0x1429
// Posted by CWndChannelRecord to the grid; wParam 1033 (lParam group index)
// or 1034 (lParam a heap request that the handler frees; freed by the layer
// when the grid is gone).
inline constexpr uint32_t WM_PLAY_CHANNEL_RECORD = WM_USER + 0x102F;  // 0x142F
// Posted to the video panel (CDlgPanelVideo) by itself at the end of
// CDlgPanelVideo::OnLoadPagesFinished: redraws the strip, refreshes the map.
inline constexpr uint32_t WM_REFRESH_MAP = WM_USER + 0x1032;  // 0x1432
inline constexpr uint32_t WM_PICKER_FILLED = WM_REFRESH_MAP;
// Sent by the video-parameter dialog to the grid; wParam the dialog's handle.
inline constexpr uint32_t WM_VIDEO_PARAM_CHANGED = WM_USER + 0x1038;  // 0x1438
// Posted by CDlgSettings::OnOK to the main window and all its children; only
// the control bar acts on it.
inline constexpr uint32_t WM_SETTINGS_CHANGED = WM_USER + 0x1046;  // 0x1446
// Posted by the recording-days date list to CDlgPanelVideo; wParam the date text.
inline constexpr uint32_t WM_DATE_CHANGED = WM_USER + 0x1053;  // 0x1453
// Posted by CDlgPanelFile::PostRefreshChannelBars to the channel file strip
// (CDlgFileChannel), which rebuilds its record bars. No parameters. (The
// number lies in the main window's range with the channel list's messages.)
inline constexpr uint32_t WM_REFRESH_CHANNEL_BARS = WM_USER + 0x1031;  // 0x1431
// Sent by the video view's mosaic windows to the surface when their close
// button is pressed; wParam the window.
inline constexpr uint32_t WM_MOSAIC_WND_CLOSED = WM_USER + 0x1045;  // 0x1445
// The progress and volume bar (CStaticProgress): sent on a click, posted
// while dragging and on mouse moves; wParam the bar id (507 progress, 502 volume).
inline constexpr uint32_t WM_SLIDER_CLICK = WM_USER + 0x1F41;    // 0x2341
inline constexpr uint32_t WM_SLIDER_CHANGED = WM_USER + 0x1F42;  // 0x2342
inline constexpr uint32_t WM_SLIDER_HOVER = WM_USER + 0x1F44;    // 0x2344
// One number, three receivers: a video pane (CWndVideo; posted by the grid's
// play-message handler, wParam the engine's play-message code), CDlgPreview
// (posted by the thumbnail thread, wParam the item index) and the loading
// overlay (posted by CShowLoading::SetVisible, wParam 0 hide, 1 show).
inline constexpr uint32_t WM_PANE_PLAY_MSG = WM_USER + 100;  // 0x464
inline constexpr uint32_t WM_PREVIEW_IMAGE_LOADED = WM_USER + 100;
inline constexpr uint32_t WM_LOADING_SHOW = WM_USER + 100;
// Sent with SendMessageTimeout (3000 ms) by the player wrapper's mosaic
// callback to the channel's window; wParam 0 fill the region list, 1 a
// pixelated region image; lParam valid only during the call.
inline constexpr uint32_t WM_MOSAIC_MSG = WM_USER + 0x4040;  // 0x4440
// Sent by the curve window's scroll bars to it; wParam bar id (2012
// horizontal, 2013 rows), lParam the position.
inline constexpr uint32_t WM_CURVE_SCROLL_SET = 0x0BDC;
inline constexpr uint32_t WM_CURVE_SCROLL_TRACK = 0x0BDD;
// Posted by the list cell editors (CComboItem, CDateTimeItem) to the list's
// parent when they end; wParam (item << 16) | (sub-item & 0xFFFF), lParam 2
// from the choice editor, 3 from the date editor.
inline constexpr uint32_t WM_CELL_EDIT_CLOSED = 0x0BDD;
// Sent by the picker strip to its manager; wParam 0 item double-clicked, 1
// scrolled by the wheel, 2 selection changed; lParam the index.
inline constexpr uint32_t WM_PICKER_NOTIFY = 0x0BDE;
// Posted by the conversion and export dialogs to themselves from the
// engine's callback; wParam callback type, lParam callback value.
inline constexpr uint32_t WM_CONVERT_MSG = WM_USER + 0x1000;  // 0x1400
inline constexpr uint32_t WM_EXPORT_MSG = WM_USER + 0x1100;   // 0x1500
// Posted to CDlgMultiConvert; wParam a heap ST_MultiConvertMsgParam the
// handler frees.
inline constexpr uint32_t WM_MULTI_CONVERT_MSG = WM_USER + 0x1234;  // 0x1634 (5684)
// Posted by the picture sheet's picture windows (CDlgGetPicture) on a click
// and a double-click; wParam the window's index.
inline constexpr uint32_t WM_PICTURE_CLICKED = WM_USER + 0x2000;  // 0x2400
// Private to single windows, given with them: 0x1410 (control bar), 0x1424
// (file panel) and 0x1430 (file-type window).
