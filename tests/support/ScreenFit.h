// How a window fits a small screen under a real window manager, in the size of font its user chose:
// its frame, title bar included, on the screen's free area, its controls within reach, and none of
// its texts cut off. A child scenario opens the window and tells; the parent starts the screen.
#pragma once

#include <QList>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace korvale::test {

// The desktop's usual 9 points, and the 12 points that qt6ct's dark configuration sets.
constexpr int kUsualFontPoints = 9;
constexpr int kLargeFontPoints = 12;

// In the child: the application's font takes the size the parent asked for (none: it stays).
void useFontOfParent();

// The texts of labels and buttons shown in the window that are cut off: narrower or lower than
// their text needs, or reaching past the edge of a parent that does not scroll that way.
QStringList textsCutOff(const QWidget* window);

// In the child: once the window manager has framed the window and it has settled, one line to the
// parent about it, under this name.
void tellParentHowItFitsTheScreen(QWidget* window, const QString& name);
// In the child: the last line, after every window.
void tellParentAllFitsTold();

struct ScreenFit {
  QString name;
  QRect frame;  // title bar and borders included
  QRect free;   // the screen's free area
  QStringList outOfReach;
  QStringList cut;
  QString told;  // the child's line, as it came
  // Empty when the window fits; otherwise what does not, for a failure message.
  QString misfit() const;
};

// Runs the child test (which calls tellParentHowItFitsTheScreen for each window it opens, then
// tellParentAllFitsTold) under openbox on a screen of this size, with the application font at this
// size; answers its reports in order. `error` says what went wrong when the child did not finish.
QList<ScreenFit> fitsUnderAWindowManager(const QString& childTest, QSize screen, int fontPoints, QString* error,
                                         const QMap<QString, QString>& environment = {});

}  // namespace korvale::test
