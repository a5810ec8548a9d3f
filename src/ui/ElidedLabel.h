// A one-line label that shortens its text with "…" to the room it is given. A plain QLabel that is
// narrower than its text clips it, and a right-aligned one clips the text's beginning away, so a
// date read "026 05:04". The whole text stays in text() and shows as the tooltip while shortened;
// a screen reader reads it whole as the label's accessible name. Given more than one line, it wraps
// at word boundaries (within a word that is wider than the label) and shortens only what the last
// line cannot hold. Its texts name files and servers: it draws them as BidiText::shownSentence does
// (no name reorders the words around it), or one name as WidgetText::shownName does.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace korvale {

class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  // The text is one name (a file's, a server's): its line breaks and controls are drawn visibly.
  void setShowsName(bool showsName);
  // What is drawn at the present width, its lines joined by line feeds.
  QString shownText() const;
  QStringList shownLines() const;
  void setAlignment(Qt::Alignment alignment);
  void setElideMode(Qt::TextElideMode mode);
  // At most this many lines (1 unless set).
  void setMaximumLineCount(int lines);
  int maximumLineCount() const { return maximumLines_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return maximumLines_ > 1; }
  int heightForWidth(int width) const override;

 protected:
  // The tooltip shows the whole text as it is: a name that looks like markup is never drawn as it.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refreshToolTip();
  // The text as it is drawn, before it is shortened.
  QString drawnText() const;
  // The lines of the text at a content width, and whether it had to be shortened.
  QStringList linesFor(int width, bool* shortened = nullptr) const;

  QString text_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
  Qt::TextElideMode mode_ = Qt::ElideRight;
  int maximumLines_ = 1;
  bool showsName_ = false;
};

}  // namespace korvale
