// A row of adjoining segments of which exactly one is chosen (an algorithm, a mode). Drawn from
// the palette at every paint, never from fixed colours, so that the chosen segment stands out and
// every label reads on a light palette, a dark one and a custom one alike: the chosen segment in
// the highlight colour, the others in the button colour, one rounded outline around all. Each
// segment is a real button: it takes focus, Space chooses it, and tests click it. Given a fixed
// width wider than its titles need, the segments share it out.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace korvale {

class SegmentedControl : public QWidget {
  Q_OBJECT
 public:
  explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

  int count() const;
  QAbstractButton* button(int index) const;
  // -1 while none is chosen.
  int selectedSegment() const;
  // Chooses a segment without emitting segmentClicked.
  void setSelectedSegment(int index);

  struct SegmentColors {
    QColor background;
    QColor text;
  };
  // What a segment is painted with in `palette`. The text colour is the palette's own unless it
  // would not read on the background (a contrast ratio below 4.5); then black or white, whichever
  // reads better.
  static SegmentColors segmentColors(const QPalette& palette, bool selected, bool enabled);

 Q_SIGNALS:
  // The user chose a segment (by pointer or keyboard), also the one already chosen.
  void segmentClicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QButtonGroup* group_ = nullptr;
};

}  // namespace korvale
