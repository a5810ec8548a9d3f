#include "ui/WrappingTitleButton.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <type_traits>

namespace korvale {

namespace {

constexpr int kWrappingTitleFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

template <class Button>
constexpr QStyle::ControlElement kWrappingButtonElement =
    std::is_same_v<Button, QRadioButton> ? QStyle::CE_RadioButton : QStyle::CE_CheckBox;
template <class Button>
constexpr QStyle::SubElement kWrappingTitleElement =
    std::is_same_v<Button, QRadioButton> ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents;

}  // namespace

template <class Button>
WrappingTitleButton<Button>::WrappingTitleButton(const QString& text, QWidget* parent) : Button(text, parent) {
  // Narrower than its title on one line where the room is less, and as much higher as it then
  // wraps.
  QSizePolicy policy = this->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Preferred);
  policy.setVerticalPolicy(QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  this->setSizePolicy(policy);
}

template <class Button>
QRect WrappingTitleButton<Button>::titleArea(int width) const {
  QStyleOptionButton option;
  this->initStyleOption(&option);
  option.text.clear();
  option.rect = QRect(0, 0, width, Button::sizeHint().height());
  return this->style()->subElementRect(kWrappingTitleElement<Button>, &option, this);
}

template <class Button>
QSize WrappingTitleButton<Button>::sizeHint() const {
  return Button::sizeHint();
}

template <class Button>
QSize WrappingTitleButton<Button>::minimumSizeHint() const {
  int longestWord = 0;
  const QFontMetrics metrics = this->fontMetrics();
  for (const QString& word : QString(this->text()).remove(u'&').split(QRegularExpression(QStringLiteral("\\s+"))))
    longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
  const int mark = titleArea(Button::sizeHint().width()).left();
  return {std::min(Button::sizeHint().width(), mark + longestWord), Button::sizeHint().height()};
}

template <class Button>
int WrappingTitleButton<Button>::heightForWidth(int width) const {
  const QRect area = titleArea(width);
  const int lines =
      this->fontMetrics()
          .boundingRect(QRect(0, 0, std::max(1, area.width()), 1 << 20), kWrappingTitleFlags, this->text())
          .height();
  // Above and below the text, as much as the plain button keeps around its one line.
  const int padding = std::max(0, Button::sizeHint().height() - this->fontMetrics().height());
  return std::max(Button::sizeHint().height(), lines + padding);
}

template <class Button>
void WrappingTitleButton<Button>::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  this->initStyleOption(&option);
  // The mark as the style draws it, and the title, wrapped, beside it.
  option.text.clear();
  painter.drawControl(kWrappingButtonElement<Button>, option);
  const QRect area = this->style()->subElementRect(kWrappingTitleElement<Button>, &option, this);
  painter.drawItemText(area, kWrappingTitleFlags, this->palette(), this->isEnabled(), this->text(),
                       QPalette::WindowText);
}

template <class Button>
bool WrappingTitleButton<Button>::hitButton(const QPoint& pos) const {
  return this->rect().contains(pos);
}

template class WrappingTitleButton<QCheckBox>;
template class WrappingTitleButton<QRadioButton>;

}  // namespace korvale
