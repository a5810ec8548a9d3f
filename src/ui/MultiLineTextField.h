// A read-only, centred label of at most three wrapped lines, the name under an icon: a name that
// needs more is cut with "…" at the end of the third line. Its size hint follows the wrapped text
// once the owner gives it a preferred maximum width; without one it is a plain label's.
#pragma once

#include <QLabel>
#include <QStringList>

namespace korvale {

class MultiLineTextField : public QLabel {
  Q_OBJECT
 public:
  static constexpr int maximumNumberOfLines = 3;

  explicit MultiLineTextField(QWidget* parent = nullptr);
  explicit MultiLineTextField(const QString& text, QWidget* parent = nullptr);

  // The width the text wraps at; 0 (the default) leaves the size hint to the plain label.
  int preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(int width);

  // The lines shown for `width`: wrapped at word boundaries where possible (anywhere in a word
  // longer than a line), at most `maxLines`, the last cut with "…" when text is left over.
  static QStringList wrappedLines(const QString& text, const QFont& font, int width,
                                  int maxLines = maximumNumberOfLines);
  // The lines shown now, at the field's own width.
  QStringList displayedLines() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void setUpAppearance();

  int preferredMaxLayoutWidth_ = 0;
};

}  // namespace korvale
