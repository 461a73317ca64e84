// The program's own question box: an optional standard icon, a message that
// may wrap over several lines and a row of skinned buttons chosen by the
// caller, each of which closes the box with its own id. The box measures
// its text and buttons before it shows and sizes itself to fit them.
//
//   CDlgMsgBox box(parent);
//   box.SetIconType(3);  // question
//   box.SetText(text);
//   box.AddButton(6, yes);
//   box.AddButton(7, no);
//   if (box.DoModal() == 6) ...
//
// Enter ends it with 1 and Esc or the title strip's close button with 2,
// which need not be any button's id. The measurements go through
// IMsgBoxMetrics, which tests replace to get sizes independent of fonts.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

#include "LunoqPlayer/skin/DlgPopupBase.h"
#include "LunoqPlayer/ui/MessageBox.h"

class CCxTextButton;
class QPainter;

// How the box measures: its text wrapped within a width (false when the
// text cannot be measured), a caption's one-line width, the font's
// character height, and the icon of a kind (empty: no icon).
class IMsgBoxMetrics {
 public:
  virtual ~IMsgBoxMetrics() = default;
  virtual bool MeasureText(const QFont& font, const QString& text, int width, QSize* size) = 0;
  virtual int TextWidth(const QFont& font, const QString& text) = 0;
  virtual int FontHeight(const QFont& font) = 0;
  virtual QSize IconSize(int iconType) = 0;
};

class CDlgMsgBox : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 32795;
  static constexpr unsigned kTextFormat = 0x2010;  // word breaks as an edit control breaks them
  // Layout constants of the box, in pixels.
  static constexpr int kFrameWidth = 400;
  static constexpr int kSideMargin = 20;
  static constexpr int kTextTop = 50;
  static constexpr int kButtonHeight = 24;
  static constexpr int kMinButtonWidth = 69;
  static constexpr int kButtonPadding = 10;
  static constexpr int kButtonBudgetGap = 20;
  static constexpr int kButtonGap = 10;
  static constexpr int kHeightExtra = 124;

  struct ST_MsgBoxButton {
    int nID = 0;
    QString strText;
    std::shared_ptr<CCxTextButton> pButton;  // made when the box starts
  };

  explicit CDlgMsgBox(QWidget* parent = nullptr);
  ~CDlgMsgBox() override;

  void SetIconType(int type) { m_nIconType = type; }
  void SetText(const QString& text) { m_strText = text; }
  void AddButton(int id, const QString& caption);
  int DoModal() { return exec(); }
  int GetResult() const { return m_nResult; }

  // Replaces the measuring (null: the box font's metrics and the style's icons).
  void SetMetrics(std::shared_ptr<IMsgBoxMetrics> metrics);
  static std::shared_ptr<IMsgBoxMetrics> DefaultMetrics();
  // The style's standard icon of a kind: -1 for none (0 and kinds outside 1..4).
  static int StandardIconOf(int iconType);

  // Measuring (also used by the layout). False when there is no icon, the
  // text could not be measured or there are no buttons.
  bool GetIconSize(QSize* size) const;
  bool MeasureText(QSize* size) const;
  bool MeasureButtons(int* rowWidth, std::vector<int>* widths) const;
  QSize CalcBoxSize() const;

  const QRect& TextRect() const { return m_rcText; }
  const QRect& IconRect() const { return m_rcIcon; }
  const std::vector<ST_MsgBoxButton>& Buttons() const { return m_vecButtons; }

  void accept() override { done(IDOK); }
  void reject() override { done(IDCANCEL); }

 protected:
  bool OnInitDialog() override;
  void OnDrawClient(QPainter& painter) override;
  void OnSizeClient(unsigned type, int cx, int cy) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void OnButton(int id);

  QRect m_rcIcon;
  QRect m_rcText;
  int m_nResult = 0;
  unsigned m_uTextFormat = kTextFormat;
  int m_nIconType = 0;
  QString m_strText;
  std::vector<ST_MsgBoxButton> m_vecButtons;
  std::shared_ptr<IMsgBoxMetrics> m_pMetrics;
};

// Text laid out as the boxes wrap it: at word boundaries, a word longer than
// the width broken where it must be, explicit line breaks kept.
QSize WrappedTextSize(const QFont& font, const QString& text, int width);
void DrawWrappedText(QPainter& painter, const QRect& rect, const QString& text);
