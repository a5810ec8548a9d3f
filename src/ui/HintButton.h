// A small question-mark button that opens a popover with a help text, for settings panels and sheets.
#pragma once

#include <QAbstractButton>
#include <QPointer>

class QLabel;

namespace korvale {

class HintButton : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(bool isShowing READ isShowing WRITE setShowing NOTIFY isShowingChanged)
 public:
  static constexpr int kSymbolPointSize = 11;
  static constexpr int kMessagePixelSize = 12;
  static constexpr int kPadding = 12;
  static constexpr int kMaxPopoverWidth = 260;

  explicit HintButton(const QString& message, QWidget* parent = nullptr);

  QString message() const { return message_; }
  // Whether the popover is open; a click outside it closes it and clears the flag.
  bool isShowing() const { return isShowing_; }
  void setShowing(bool showing);
  // The open popover, or null.
  QWidget* popover() const { return popover_; }

  QSize sizeHint() const override;

 Q_SIGNALS:
  void isShowingChanged(bool showing);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void openPopover();

  QString message_;
  bool isShowing_ = false;
  QPointer<QWidget> popover_;
};

}  // namespace korvale
