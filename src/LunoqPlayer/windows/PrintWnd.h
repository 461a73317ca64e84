// The print window of the picture sheet: runs one print job of two pages
// through Qt Print Support, the sheet drawing each page scaled from screen
// to printer pixels; and SaveWindowToBmp, which writes what a window shows
// in its client area to a 24-bit BMP file. UI thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QKeyEvent;
class QPainter;
class QPrinter;

// What the print window needs of the picture sheet.
class IPrintPages {
 public:
  virtual ~IPrintPages() = default;
  // Draws page 1 or 2 into the printer's painter over the page rectangle.
  virtual void DrawPage(int page, QPainter* painter, const QRect& page_rect, double scaleX, double scaleY) = 0;
};

class CPrintWnd : public QWidget {
 public:
  static constexpr int kId = 200;
  static constexpr int kFirstPage = 1;
  static constexpr int kLastPage = 2;

  // Shows the print dialog for the printer; true when the user chose OK.
  using PrintDialog = std::function<bool(QPrinter* printer, QWidget* parent)>;

  explicit CPrintWnd(QWidget* parent = nullptr);

  // One complete print job; true when both pages were printed. After a
  // false result LastJobCancelled tells a cancelled dialog from a failure.
  bool PrintJob();
  bool LastJobCancelled() const { return m_bCancelled; }
  // Enter and Escape key-downs are consumed.
  bool PreTranslateMessage(QKeyEvent* key);

  // Tests and the sheet may give the printer (a PDF file) and the dialog.
  void SetPrinter(QPrinter* printer) { m_pPrinter = printer; }
  void SetPrintDialog(PrintDialog dialog) { m_dialog = std::move(dialog); }

  int m_nPageHeight = 0;
  int m_nPageWidth = 0;
  double m_dScaleX = 0;
  double m_dScaleY = 0;
  IPrintPages* m_pOwner = nullptr;

  // The scale of a printer resolution over the screen's.
  static double Scale(int printerDpi, int screenDpi) {
    return screenDpi > 0 ? static_cast<double>(printerDpi) / screenDpi : 0.0;
  }

 protected:
  bool event(QEvent* e) override;

 private:
  void OnBeginPrinting(QPrinter* printer);
  void OnPrint(int page, QPainter* painter);

  QPrinter* m_pPrinter = nullptr;
  PrintDialog m_dialog;
  bool m_bCancelled = false;
};

// Writes the window's client area, its width rounded down to a multiple of
// 4, as a 24-bit BMP at the UTF-8 path (whole, never cut); false with a log
// line when nothing or not all of it was written. fromScreen reads what the
// screen shows there, native children of other toolkits included (the map
// page), falling back to the window's own rendering when the screen gives
// nothing.
bool SaveWindowToBmp(QWidget* window, const std::string& path, bool fromScreen = false);
// The rectangle of the picture as a 24-bit BMP file; 1 written, 0 not.
int SaveDCRectToBmp(const std::string& path, const QImage& picture, const QRect& rect);
// width x height pixels of 3 bytes (blue, green, red, bottom row first) as a
// BMP file created anew; 1 when the whole file was written, 0 otherwise.
int WriteBmp24File(const std::string& path, const uint8_t* pixels, int width, int height);
