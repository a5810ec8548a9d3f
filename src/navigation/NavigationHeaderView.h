// The header bar with back, forward and up, the address bar and the search box.
// (The members below are what the application shell relies on; the header grows around them.)
#pragma once

#include <QObject>
#include <QWidget>

namespace korvale {

// The observable state of a header's search box.
class SearchState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool shouldFocus READ shouldFocus WRITE setShouldFocus NOTIFY shouldFocusChanged)
 public:
  using QObject::QObject;
  QString text() const { return text_; }
  void setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    emit textChanged(text_);
  }
  bool shouldFocus() const { return shouldFocus_; }
  // Setting true asks the header's search box to take the keyboard focus.
  void setShouldFocus(bool focus) {
    shouldFocus_ = focus;
    emit shouldFocusChanged(focus);
  }
 signals:
  void textChanged(const QString& text);
  void shouldFocusChanged(bool focus);

 private:
  QString text_;
  bool shouldFocus_ = false;
};

class NavigationHeaderView : public QWidget {
  Q_OBJECT
 public:
  explicit NavigationHeaderView(QWidget* parent = nullptr);
  SearchState* searchState() const { return searchState_; }

 private:
  SearchState* searchState_;
};

}  // namespace korvale
