// The skinned box in which the program shows its ordinary message boxes:
// the theme's "msg_tip.png" at the left, the message to its right (word-
// wrapped, vertically centred) and an OK button, or OK and Cancel for type
// MB_OKCANCEL, at the bottom. The type is compared as a whole value:
//
//   type   buttons      OK, Enter, Space   Cancel, Esc, close
//   0      OK           1                  2
//   1      OK, Cancel   1                  2
//   4      OK           1                  2
//   other  OK           1                  ignored (the tip stays)
//
// Enter and Space anywhere in the tip mean OK, whichever control has the
// focus. The routing of the program's boxes (MessageBoxes.h) decides which
// requests reach the tip.
#pragma once

#include <QString>

#include <memory>

#include "LunoqPlayer/skin/DlgPopupBase.h"
#include "LunoqPlayer/skin/ImgGdiPlus.h"

class CCxTextButton;

class CDlgMsgTip : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 186;
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;
  static constexpr int kIdNo = 7;
  static constexpr const char* kPicture = "msg_tip.png";
  static constexpr int kPictureGap = 6;  // between the picture and the button row

  // parent null: the active window.
  explicit CDlgMsgTip(int type, QWidget* parent = nullptr);
  ~CDlgMsgTip() override;

  void SetTexts(const QString& text, const QString& caption);
  // 1 (OK), 2 (Cancel) or -1 when the window could not be made.
  int DoModal();

  void OnOK();
  void OnCancel();
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

  int Type() const { return m_nType; }
  CCxTextButton* OkButton() const { return m_pOk; }
  CCxTextButton* CancelButton() const { return m_pCancel; }
  CCxTextButton* NoButton() const { return m_pNo; }
  // Where the text was drawn by the last paint.
  QRect LastTextRect() const { return m_rcLastText; }
  // Where the picture was drawn by the last paint.
  QRect LastPictureRect() const { return m_rcLastPicture; }
  const CImgBase* Picture() const { return m_pImage.get(); }

 protected:
  int OnCreateClient() override;
  void OnDrawClient(QPainter& painter) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  bool PreTranslateMessage(QObject* watched, QEvent* e);

  CCxTextButton* m_pCancel = nullptr;
  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pNo = nullptr;
  int m_nType;
  std::unique_ptr<CImgBase> m_pImage;
  QString m_strCaption;
  QString m_strText;
  QRect m_rcLastText;
  QRect m_rcLastPicture;
};
