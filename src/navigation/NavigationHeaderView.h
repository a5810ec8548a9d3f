// The header bar with back, forward and up, the address bar and the search box: one per tab and one
// inside each pane.
#pragma once

#include <QObject>
#include <QWidget>

#include "navigation/AddressBarView.h"
#include "platform/Url.h"

class QLineEdit;

namespace korvale {

class HoverButton;
class SearchBoxView;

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
    Q_EMIT textChanged(text_);
  }
  bool shouldFocus() const { return shouldFocus_; }
  // Setting true asks the header's search box to take the keyboard focus.
  void setShouldFocus(bool focus) {
    shouldFocus_ = focus;
    Q_EMIT shouldFocusChanged(focus);
  }
 Q_SIGNALS:
  void textChanged(const QString& text);
  void shouldFocusChanged(bool focus);

 private:
  QString text_;
  bool shouldFocus_ = false;
};

class NavigationHeaderView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDefaultHeight = 42;

  explicit NavigationHeaderView(QWidget* parent = nullptr);

  SearchState* searchState() const { return searchState_; }
  AddressBarView* pathAddressBar() const { return pathAddressBar_; }
  HoverButton* backButton() const { return backButton_; }
  HoverButton* forwardButton() const { return forwardButton_; }
  HoverButton* upButton() const { return upButton_; }
  SearchBoxView* searchBox() const { return searchBox_; }
  QLineEdit* searchField() const;
  // Names the fields for a screen reader by the place they serve ("left pane"): with two panes,
  // two search fields and two path fields are otherwise heard alike. Empty: the tab's own header.
  void setPlaceName(const QString& place);

  static constexpr int kButtonSize = 30;
  static constexpr int kControlHeight = 30;
  static constexpr int kMinimumFieldWidth = 100;
  // The search box at its narrowest: its magnifier and a little of the field.
  static constexpr int kLeastSearchWidth = 32;

  // The header's height (its height constraint): 42 when built, 55 in full screen.
  void setHeight(int height);
  int heightConstant() const { return height_; }

 Q_SIGNALS:
  // The header's requests to its owner, in the order of its controls.
  void headerGoBack();
  void headerGoForward();
  void headerGoUp();
  // The search box's text, on every change.
  void headerSearchChanged(const QString& text);
  // A location typed or clicked in the address bar.
  void headerPathEntered(const korvale::Url& url);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void layOut();
  void applyColours();

  SearchState* searchState_;
  AddressBarView* pathAddressBar_ = nullptr;
  HoverButton* backButton_ = nullptr;
  HoverButton* forwardButton_ = nullptr;
  HoverButton* upButton_ = nullptr;
  SearchBoxView* searchBox_ = nullptr;
  int height_ = kDefaultHeight;
};

}  // namespace korvale
