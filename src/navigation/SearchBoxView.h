// The search box of a navigation header: a magnifying glass, the field and, while there is text, a
// clear button, on a rounded background that shows an accent ring while the field has the focus. A
// click anywhere on the box focuses the field. It mirrors a SearchState both ways.
#pragma once

#include <QPixmap>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace korvale {

class SearchState;

class SearchBoxView : public QWidget {
  Q_OBJECT
 public:
  explicit SearchBoxView(SearchState* state, QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  QToolButton* clearButton() const { return clearButton_; }
  bool showsFocusRing() const;

 Q_SIGNALS:
  // Every change of the text, typed, cleared or set through the state.
  void textChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyColours();

  SearchState* state_;
  QPixmap glass_;
  QLineEdit* field_ = nullptr;
  QToolButton* clearButton_ = nullptr;
};

}  // namespace korvale
