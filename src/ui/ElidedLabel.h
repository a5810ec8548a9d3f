// A one-line label that shortens its text with "…" to the room it is given. A plain QLabel that is
// narrower than its text clips it, and a right-aligned one clips the text's beginning away, so a
// date read "026 05:04". The whole text stays in text() and shows as the tooltip while shortened;
// a screen reader reads it whole as the label's accessible name.
#pragma once

#include <QString>
#include <QWidget>

namespace korvale {

class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  // What is drawn at the present width.
  QString shownText() const;
  void setAlignment(Qt::Alignment alignment);
  void setElideMode(Qt::TextElideMode mode);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refreshToolTip();

  QString text_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
  Qt::TextElideMode mode_ = Qt::ElideRight;
};

}  // namespace korvale
