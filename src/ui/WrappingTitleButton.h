// A check box or a radio button whose title wraps at word boundaries to the width it is given,
// beside its mark. Qt's own draw their title on one line: a long one in a larger font reached past
// the panel that holds it and was cut off at its edge, the panel's wrapping texts with it. On one
// line where there is the room, it looks and acts as the plain button does, text() and a screen
// reader's name included; the whole of it takes a click.
#pragma once

#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>

namespace korvale {

template <class Button>
class WrappingTitleButton : public Button {
 public:
  explicit WrappingTitleButton(const QString& text, QWidget* parent = nullptr);

  // The title on one line, as the plain button wants it.
  QSize sizeHint() const override;
  // The mark beside the title's longest word.
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  // Where the title goes in a button of this width: beside the mark, to the right edge.
  QRect titleArea(int width) const;
};

using WrappingCheckBox = WrappingTitleButton<QCheckBox>;
using WrappingRadioButton = WrappingTitleButton<QRadioButton>;

}  // namespace korvale
