// A bar across the top of a window's content that tells the user something once, in the window's
// own colours: a warning symbol, the text (selectable, so a path in it can be copied) and a Dismiss
// button. Screen readers hear it as an alert when it appears.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace korvale {

class NoticeBar : public QFrame {
  Q_OBJECT
 public:
  explicit NoticeBar(const QString& text, QWidget* parent = nullptr);

  // The notice as it was given (the label shows it as drawn: see BidiText::shownSentence).
  QString text() const;
  QLabel* textLabel() const { return label_; }
  QPushButton* dismissButton() const { return dismiss_; }

 Q_SIGNALS:
  // Dismiss was pressed; the bar has hidden itself.
  void dismissed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QString text_;
  QLabel* icon_ = nullptr;
  QLabel* label_ = nullptr;
  QPushButton* dismiss_ = nullptr;
};

}  // namespace korvale
