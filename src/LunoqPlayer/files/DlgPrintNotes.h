// The notes window beside the report sheet: the snapshot picked in the
// sheet, the notes text the sheet composes (editable once "Edit" is
// checked), and the sheet's print and exit commands. When printing it
// collects its note lines and draws page 2; it also draws the titles of
// both pages. UI thread only.
#pragma once

#include <QDialog>
#include <QFont>
#include <QStringList>

#include <string>

class CCxButton;
class CCxTextButton;
class CDlgGetPicture;
class CWndImg;
class QCheckBox;
class QPainter;
class QPlainTextEdit;

class CDlgPrintNotes : public QDialog {
 public:
  static constexpr unsigned kTemplateId = 139;
  enum : int { kIdPrint = 1076, kIdExit = 1260, kIdNotes = 1365, kIdEdit = 1452, kIdPicture = 101 };
  enum : int { kTextWindow = 11106, kTextPrint = 11107, kTextUser = 11244, kTextEdit = 70007, kTextClose = 10208 };
  static constexpr int kNotesFontHeight = 24;
  // The picture size assumed while no picture is shown.
  static constexpr int kNoPictureWidth = 352, kNoPictureHeight = 288;

  explicit CDlgPrintNotes(QWidget* parent = nullptr);
  ~CDlgPrintNotes() override;

  void SetOwner(CDlgGetPicture* owner) { m_pOwner = owner; }
  void SetPicture(const std::string& path);
  const std::string& PicturePath() const { return m_strPicture; }

  // Page 2 of the printout.
  void DrawNotesPage(QPainter* painter, const QRect& pageRect, double scaleX, double scaleY);
  // A title centred on the page at *y; *y then advances by its height.
  void DrawTitle(QPainter* painter, const QRect& pageRect, double scaleX, int* y, const QString& text);
  // The notes edit's lines, then the user line (refilled by every print).
  void CollectNoteLines();
  const QStringList& NoteLines() const { return m_noteLines; }

  void OnPrint();
  void OnExit();
  void OnEditToggle();
  void Layout();

  QPlainTextEdit* NotesEdit() const { return m_pNotes; }
  QCheckBox* EditBox() const { return m_pEdit; }
  CCxTextButton* PrintButton() const { return m_pPrint; }
  CCxButton* ExitButton() const { return m_pExit; }
  CWndImg* PictureWindow() const { return m_pPicture; }

  int m_nMoveLock = 0;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void OnInitDialog();
  void OnClose();

  QCheckBox* m_pEdit = nullptr;
  CCxButton* m_pExit = nullptr;
  CCxTextButton* m_pPrint = nullptr;
  QPlainTextEdit* m_pNotes = nullptr;
  QFont m_notesFont;
  QStringList m_noteLines;
  CDlgGetPicture* m_pOwner = nullptr;
  CWndImg* m_pPicture = nullptr;
  std::string m_strPicture;
};

// The integer scalings of a picture size that keep its aspect (0 for a
// zero divisor).
int WidthForHeight(int width, int height, int targetHeight);
int HeightForWidth(int width, int height, int targetWidth);
