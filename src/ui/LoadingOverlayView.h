// The loading figure a pane lays over its content while a server or cloud folder is listed: a large
// symbol that slowly pulses and floats, a spinner under it, a title and an optional subtitle. It
// lives as long as the pane and is normally fully transparent; show(delay) makes it appear only when
// the listing is still running after the delay, so a fast listing never flashes it.
//
// show() and hide() are the overlay's own: they fade its opacity and let every click through to the
// content below. While fully transparent the widget is hidden as well, so that a screen reader
// does not announce "Loading…" over a pane that has long finished loading.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QVariantAnimation;

namespace korvale {

class LoadingOverlayView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int fadeInMs = 280;
  static constexpr int fadeOutMs = 220;
  static constexpr int iconCycleMs = 2200;
  static constexpr int iconPointSize = 40;

  explicit LoadingOverlayView(QWidget* parent = nullptr);
  ~LoadingOverlayView() override;

  // The symbol (see Symbols), the title and the subtitle; an empty subtitle is hidden. A visible
  // overlay stays visible.
  void configure(const QString& symbolName, const QString& title, const QString& subtitle);
  // Appears `delaySeconds` from now, unless hide() or another show() comes first.
  void show(double delaySeconds);
  // Drops a pending appearance; a visible overlay fades out.
  void hide();

  // What the user sees: 0 transparent .. 1 fully shown.
  qreal alpha() const;
  bool isShowPending() const { return pendingShow_.isActive(); }
  bool isSpinnerRunning() const;
  bool isIconAnimating() const;
  // Where the icon is in its pulse: 0 at rest (full opacity, no lift) .. 1 at 40 % and 5 px up.
  qreal iconPulse() const;
  QString symbolName() const { return symbolName_; }
  // Its parts, laid out.
  QLabel* titleLabel() const;
  QLabel* subtitleLabel() const;
  QWidget* iconView() const;
  QWidget* spinner() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void appear();
  // Places the parts for the overlay's size; while the overlay is transparent and not about to
  // appear that waits until it is (measuring the texts loads their fonts, which most panes never
  // show), or until a part is asked for.
  void layOut();
  void layOutNow() const;
  void layOutIfPending() const;
  void updateIcon();
  void applyColours();
  void stopAnimations();

  class PulsingIcon;
  class Spinner;

  PulsingIcon* iconView_ = nullptr;
  Spinner* spinner_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* subtitleLabel_ = nullptr;
  QString symbolName_;
  QTimer pendingShow_;
  QGraphicsOpacityEffect* opacity_ = nullptr;
  QPropertyAnimation* fade_ = nullptr;
  QVariantAnimation* iconAnimation_ = nullptr;
  mutable bool layoutPending_ = false;
};

}  // namespace korvale
