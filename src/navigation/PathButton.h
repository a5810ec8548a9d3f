// One segment of the address bar: a folder's name, flat, lit softly while the pointer is over it.
// A segment stands for the folder's location; the "Recents" segment stands for none.
#pragma once

#include <QPushButton>
#include <optional>

#include "platform/Url.h"

namespace korvale {

class PathButton : public QPushButton {
  Q_OBJECT
 public:
  PathButton(const QString& title, const std::optional<Url>& pathURL, QWidget* parent = nullptr);

  const std::optional<Url>& pathURL() const { return pathURL_; }
  void setPathURL(const std::optional<Url>& url);
  bool isHovered() const { return isHovered_; }

  // The width the segment asks for to show `title` whole.
  int widthForTitle(const QString& title) const;
  // A segment shortened to fit a narrow bar spares its air for the title.
  void setCompact(bool compact);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<Url> pathURL_;
  bool isHovered_ = false;
  bool compact_ = false;
};

}  // namespace korvale
