// The capture popup of the playback page (CDlgCapture): a borderless
// 80 x 60 window with rounded corners that shows a picture in a dark frame
// and hides itself after two seconds, when another window is activated, or
// on a click, which it reports to its notify window (WM_CAPTURE_CLICKED,
// wParam 1030, lParam the click value).
#pragma once

#include <QDialog>

#include <cstdint>

#include "platform/WindowHandle.h"
#include "LunoqPlayer/ui/WindowTimers.h"
#include "LunoqPlayer/windows/CxImg.h"

class CDlgCapture : public QDialog {
 public:
  static constexpr unsigned kTemplateId = 165;
  static constexpr uintptr_t kHideTimerId = 1234;
  static constexpr unsigned kHideAfterMs = 2000;
  static constexpr uintptr_t kClickCommand = 1030;
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 60;

  explicit CDlgCapture(QWidget* parent = nullptr);
  ~CDlgCapture() override;

  void SetNotifyWnd(HWND window) { m_hNotify = window; }
  void SetClickValue(int value) { m_nClickValue = value; }
  CCxImg& Picture() { return m_picture; }
  bool IsHideTimerSet() const { return m_timers.IsSet(kHideTimerId); }

  bool OnInitDialog();
  void OnTimer(uintptr_t id);
  void OnLButtonDown();
  void OnPaint(QPainter& painter);
  // Enter and Esc: the popup stays.
  void accept() override {}
  void reject() override {}

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  CCxImg m_picture;
  int m_nClickValue = 0;
  HWND m_hNotify = nullptr;
  lunoq::ui::CWindowTimers m_timers;
  bool m_bInitDone = false;
};
