// One tab of the strip: icon, title and a close button that shows on the active tab and on hover.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <functional>

class QPropertyAnimation;

namespace korvale {

// Animates a qreal property of `target` to `to` in `ms` milliseconds, stopping one still running on
// the same property first. The hover fades of the strip and its items.
void animateTabStripProperty(QObject* target, const QByteArray& property, qreal to, int ms);

// A small borderless glyph button ("xmark" or "plus") with its own hover square, both drawn here
// so that their opacities can be animated.
class TabStripGlyphButton : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(qreal glyphOpacity READ glyphOpacity WRITE setGlyphOpacity)
  Q_PROPERTY(qreal hoverOpacity READ hoverOpacity WRITE setHoverOpacity)
  Q_PROPERTY(qreal tintProgress READ tintProgress WRITE setTintProgress)
 public:
  TabStripGlyphButton(const QString& symbolName, qreal pointSize, QWidget* parent = nullptr);

  qreal glyphOpacity() const { return glyphOpacity_; }
  void setGlyphOpacity(qreal opacity);
  // The hover square behind the glyph (label colour at alpha 0.1 when fully shown).
  qreal hoverOpacity() const { return hoverOpacity_; }
  void setHoverOpacity(qreal opacity);
  // 0 = secondary label colour, 1 = label colour.
  qreal tintProgress() const { return tintProgress_; }
  void setTintProgress(qreal progress);
  // Draw the hover square inside this button (the close button) or leave it to the owner ("+").
  void setDrawsHoverSquare(bool draws) { drawsHoverSquare_ = draws; }

  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbolName_;
  qreal pointSize_;
  qreal glyphOpacity_ = 1;
  qreal hoverOpacity_ = 0;
  qreal tintProgress_ = 0;
  bool drawsHoverSquare_ = true;
};

class WindowsTabItemView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal hoverProgress READ hoverProgress WRITE setHoverProgress)
 public:
  explicit WindowsTabItemView(QWidget* parent = nullptr);
  ~WindowsTabItemView() override;

  QString title() const { return title_; }
  void setTitle(const QString& title);
  QIcon icon() const { return icon_; }
  bool hasIcon() const { return !icon_.isNull(); }
  void setIcon(const QIcon& icon);
  bool isActive() const { return isActive_; }
  // Applies the look at once when the value changes.
  void setActive(bool active);

  // Active or inactive look for the current theme and appearance; the theme is read afresh.
  void updateAppearance();

  TabStripGlyphButton* closeButton() const { return closeButton_; }
  QRect iconFrame() const;
  QRect titleFrame() const;
  QFont titleFont() const { return titleFont_; }
  QColor backgroundColor() const { return backgroundColor_; }
  // 0 = no hover look, 1 = the full hover look of an inactive tab.
  qreal hoverProgress() const { return hoverProgress_; }
  void setHoverProgress(qreal progress);

 Q_SIGNALS:
  // The tab's close button was clicked.
  void closeRequested();
  // A screen reader pressed the tab (a mouse press is the strip's to watch, for a drag-down detach).
  void selectRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void closeTapped();

  QString title_ = QStringLiteral("Korvale");
  QIcon icon_;
  bool isActive_ = false;
  TabStripGlyphButton* closeButton_;
  // Look applied by updateAppearance.
  bool glass_ = false;
  bool dark_ = false;
  QColor backgroundColor_ = Qt::transparent;
  QColor lightTint_ = Qt::transparent;
  QColor titleColor_;
  QFont titleFont_;
  qreal cornerRadius_ = 0;
  qreal hoverProgress_ = 0;
};

}  // namespace korvale
