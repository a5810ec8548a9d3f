// The address bar of a navigation header: a row of path buttons, one per folder of the shown
// location; a click on one enters that folder. A double-click turns the row into a text field in
// which a path can be typed.
#pragma once

#include <QWidget>
#include <optional>

#include "platform/Url.h"

class QHBoxLayout;
class QLineEdit;
class QStackedLayout;
class QToolButton;

namespace korvale {

class AddressBarView : public QWidget {
  Q_OBJECT
 public:
  explicit AddressBarView(QWidget* parent = nullptr);

  // Rebuilds the row of path buttons for the location (no buttons for none).
  void updatePath(const std::optional<Url>& url);
  std::optional<Url> currentPath() const { return url_; }

  // The path buttons, first = the root.
  QList<QToolButton*> pathButtons() const { return buttons_; }
  QLineEdit* editor() const { return editor_; }
  bool isEditing() const;
  // Switches to the text field showing the current path, selected.
  void beginEditing();

 Q_SIGNALS:
  // A location clicked or typed.
  void pathEntered(const korvale::Url& url);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void commitEditing();
  void endEditing();
  std::optional<Url> url_;
  QList<QToolButton*> buttons_;
  QWidget* buttonRow_ = nullptr;
  QHBoxLayout* buttonLayout_ = nullptr;
  QLineEdit* editor_ = nullptr;
  QStackedLayout* stack_ = nullptr;
};

}  // namespace korvale
