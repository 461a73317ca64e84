// The image preview strip of a preview tile: up to three pictures side by
// side out of a list of picture files, paged three at a time with "<<" and
// ">>". Each picture sits in a CWndImgView that shows its 1-based number,
// a red frame under the mouse and the path as its tooltip; a double-click
// opens a picture that decoded in the program's own image window (never
// through the shell: the paths come from recordings). UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "LunoqPlayer/windows/CxImg.h"

class CWndImg;
class QPushButton;

class CWndImgView : public QWidget {
 public:
  explicit CWndImgView(QWidget* parent = nullptr);
  ~CWndImgView() override;

  // Null clears the view (index -1).
  void SetImage(const char* path);

  bool HasPicture() const { return m_img.IsValid() != 0; }
  const std::string& File() const { return m_strFile; }
  bool IsHover() const { return m_bHover != 0; }
  // The image window the last double-click opened (null when none or closed).
  CWndImg* OpenedWindow() const { return m_pOpened.data(); }
  // The number's colour over a pixel: each of red, green and blue inverted.
  static QColor NumberColour(QColor pixel) {
    return QColor(255 - pixel.red(), 255 - pixel.green(), 255 - pixel.blue());
  }

  int m_nIndex = -1;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  void OnPaint(QPainter* painter);
  void OpenFile();

  CCxImg m_img;
  std::string m_strFile;
  int m_bHover = 0;
  QPointer<CWndImg> m_pOpened;
};

class CWndImgPreview : public QWidget {
 public:
  static constexpr int kIdPrev = 273;
  static constexpr int kIdNext = 274;
  static constexpr int kIdFirstView = 512;
  static constexpr int kButtonWidth = 20;
  static constexpr int kViews = 3;

  explicit CWndImgPreview(QWidget* parent = nullptr);
  ~CWndImgPreview() override;

  // A null path or one that does not exist is ignored.
  void AddFile(const char* path);
  // Empties the list; the page stays.
  void ClearFiles();
  void OnPrev();
  void OnNext();

  int Page() const { return m_nPage; }
  const std::vector<std::string>& Files() const { return m_vecFiles; }
  CWndImgView* View(int i) const { return m_views[i]; }
  QPushButton* PrevButton() const { return m_pPrev; }
  QPushButton* NextButton() const { return m_pNext; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void Refresh();
  void Layout();

  QPushButton* m_pPrev = nullptr;
  QPushButton* m_pNext = nullptr;
  CWndImgView* m_views[kViews] = {};
  int m_nPage = 0;
  std::vector<std::string> m_vecFiles;
};
