// The bar at the foot of each tab that sums up the cloud transfer queue in one line: "TRANSFERS",
// a symbol, a text (the file name, how many transfers run, or how the last ones ended), a small
// progress bar with its percentage, the speed, a button that clears finished transfers and a
// chevron that opens the transfer list in a popover. It reads the queue and redraws when the queue
// announces a change; it never changes a task, except that its clear button asks the queue to
// remove the finished ones. The tab shows or collapses it (36 or 0 high); it never hides itself.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;
class QVariantAnimation;

namespace korvale {

class TransferViewController;
struct TransferTask;

class TransferStatusBarView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 36;
  static constexpr int kTrackWidth = 120;

  explicit TransferStatusBarView(QWidget* parent = nullptr);

  // Shows (height 36) or collapses (height 0) the bar with an animation; collapsing closes the
  // details popover. The bar keeps its texts current while collapsed.
  void setUserEnabled(bool enabled);
  bool isUserEnabled() const { return userEnabled_; }
  // The height the bar is heading for.
  int targetHeight() const { return userEnabled_ ? kHeight : 0; }

  // What the bar shows, for tests and the accessibility tree.
  QString statusText() const;
  QString percentText() const;
  QString speedText() const;
  QString symbolName() const { return symbol_; }
  bool isProgressShown() const;
  bool isClearButtonEnabled() const;
  double fraction() const { return fraction_; }
  QToolButton* clearButton() const { return clearButton_; }
  QToolButton* detailsButton() const { return expandButton_; }
  bool isDetailsPopoverShown() const;
  void toggleDetailsPopover();

  QSize sizeHint() const override;

  // "25%": the fraction in whole percent, cut towards zero.
  static QString percentTextOf(double fraction);
  // "1.2 MB/s"; zero written as digits.
  static QString speedTextOf(double bytesPerSecond);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void updateSummary();
  void refreshProgress();
  void showActiveSummary(const std::vector<const TransferTask*>& active);
  void showFinishedSummary();
  // Shows a transfer's name (none: empty) followed by Korvale's words about it.
  void showStatus(const QString& name, const QString& words);
  void setProgressVisible(bool visible);
  void setClearButtonVisible(bool visible);
  void setProgress(double fraction);
  // The bar's fill in `fill` over the track of applyTheme.
  void setProgressFill(const QColor& fill);
  // `meaning`: what the symbol says, for a screen reader.
  void setSymbol(const QString& name, const QColor& color, const QString& meaning);
  void applyTheme();

  // Draws the symbol setSymbol named, once the bar has been painted (see setSymbol).
  void drawSymbol();

  bool userEnabled_ = true;
  QString symbol_;
  QColor symbolColor_;
  bool painted_ = false;
  double fraction_ = 0;
  QLabel* sectionLabel_ = nullptr;
  QWidget* sectionSeparator_ = nullptr;
  QLabel* iconView_ = nullptr;
  QLabel* fileNameLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QColor progressTrack_;
  QColor progressFill_;
  QLabel* percentLabel_ = nullptr;
  QLabel* speedLabel_ = nullptr;
  QToolButton* clearButton_ = nullptr;
  QToolButton* expandButton_ = nullptr;
  QVariantAnimation* heightAnimation_ = nullptr;
  QPointer<QWidget> popover_;
};

}  // namespace korvale
