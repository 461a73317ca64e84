// The loading overlay of long operations: CDlgLoading is a small animated
// window over the main window with a text; CShowLoading, the process-wide
// owner, shows it for nested loading phases (SetTextId ... Finish) and
// disables the registered main window while the outermost phase runs.
//
// The overlay lives on the UI thread (no window on another thread) and
// animates while the UI thread is free: callers do their long work on
// workers. SetTextId, Finish, SetText, ShowOverlay and EnableMainWnd may be
// called from any thread; their window work is queued to the UI thread.
// Show and Hide (the overlay's creation and destruction) are UI-thread calls.
#pragma once

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/WindowHandle.h"

class CPictureEx;

class CDlgLoading : public QWidget {
 public:
  static constexpr int kAppearDelayMs = 100;
  static constexpr int kMinShownMs = 500;
  using TimeoutCallback = void (*)(void* arg1, void* arg2);

  explicit CDlgLoading(QWidget* parent = nullptr);
  ~CDlgLoading() override;

  // The first Show returns 1 and makes the window appear after 100 ms when
  // it is still wanted; later ones only count.
  int Show();
  // Counts down; the one reaching 0 hides the window (not earlier than
  // 500 ms after it appeared) and returns 1; 1 also when the count was 0.
  int Hide();
  // A text that does not end in "..." gets it.
  void SetText(const QString& text);
  QString Text() const;
  // 0 hides, any other shows, while the count is above 0 (from any thread).
  void SetTextId(int showCommand);
  int ShowCount() const { return m_nShowCount.load(); }
  int SetTimeoutMs(int ms);
  void SetTimeoutCallback(TimeoutCallback callback, void* arg) {
    m_pCallback = callback;
    m_pCallbackArg = arg;
  }
  int AnimationStep() const { return m_nStep; }
  CPictureEx* Picture() const { return m_pPicture; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void StartAppearing();
  void CentreOnMainWindow();
  void HideNow();

  std::atomic<int> m_nShowCount{0};
  mutable std::mutex m_textLock;
  QString m_strText;
  int m_nTimeoutMs = -1;
  TimeoutCallback m_pCallback = nullptr;
  void* m_pCallbackArg = nullptr;
  QTimer m_appear;
  QTimer m_autoHide;
  QTimer m_frame;
  QTimer m_lateHide;
  CPictureEx* m_pPicture = nullptr;  // "loading.gif"; null without it
  qint64 m_shownAt = 0;
  int m_nStep = 0;
};

class CShowLoading {
 public:
  static constexpr unsigned kEnableTimeoutMs = 3000;

  CShowLoading();
  ~CShowLoading();
  CShowLoading(const CShowLoading&) = delete;
  CShowLoading& operator=(const CShowLoading&) = delete;
  static CShowLoading* Instance();

  int Show();
  int Hide();
  void SetTextId(int textId);
  void Finish();
  void SetText(const std::string& text);  // UTF-8
  void ShowOverlay(int showCommand);
  int SetTimeout(int ms);
  bool IsVisible() const;
  // The main window the loading phases disable (null: none); the main window
  // registers itself when it is made and clears it when it goes.
  static void SetMainWnd(HWND window);
  static int EnableMainWnd(int enable);
  CDlgLoading* Dialog() const { return m_pDlgLoading; }

 private:
  CDlgLoading* m_pDlgLoading = nullptr;
};
