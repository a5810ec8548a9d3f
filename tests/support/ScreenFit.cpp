#include "support/ScreenFit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "support/ChildScenario.h"
#include "support/ControlsInReach.h"
#include "support/WindowManagerDisplay.h"

namespace korvale::test {

namespace {

constexpr const char* kFontVariable = "KORVALE_TEST_FONT_POINTS";
const QString kFitsPrefix = QStringLiteral("FITS ");
const QString kAllToldLine = QStringLiteral("ALL FITS TOLD");

QRect globalRect(const QWidget* widget) {
  return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

QString nameOf(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text().left(40);
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text().left(40);
  return QString::fromLatin1(widget->metaObject()->className());
}

// The width a button's or a label's text takes on one line (its widest line), or 0 for none.
int textWidth(const QWidget* widget, const QString& text) {
  int widest = 0;
  for (const QString& line : QString(text).remove(u'&').split(u'\n'))
    widest = std::max(widest, widget->fontMetrics().horizontalAdvance(line));
  return widest;
}

// Whether the widget is narrower or lower than its own text needs.
bool tooSmallForItsText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return false;
    if (label->wordWrap()) return label->heightForWidth(label->width()) > label->height() + 1;
    return textWidth(label, label->text()) > label->contentsRect().width() - 2 * label->margin();
  }
  const auto* button = qobject_cast<const QAbstractButton*>(widget);
  if (!button || button->text().isEmpty()) return false;
  if (button->hasHeightForWidth()) return button->heightForWidth(button->width()) > button->height() + 1;
  // A push button draws its label centred and may spend its bevel's margins on it; a check box or
  // a radio button draws it from beside its mark. Either is cut at the button's own edges.
  const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
  const int text = icon + textWidth(button, button->text());
  if (qobject_cast<const QPushButton*>(button)) return text > button->width();
  QStyleOptionButton option;
  option.initFrom(button);
  if (qobject_cast<const QCheckBox*>(button))
    return button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button).left() + text >
           button->width();
  if (qobject_cast<const QRadioButton*>(button))
    return button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button).left() + text >
           button->width();
  return button->minimumSizeHint().width() > button->width() + 1;  // a tool button
}

// Whether a parent cuts the text off: it shows the widget only in part, where it does not scroll
// that way (a scroll area's viewport scrolls down, and across only with a horizontal scroll bar).
// Past a viewport only what it shows is looked at further up; a widget scrolled wholly out of
// sight is not cut.
bool clippedByAParent(const QWidget* widget, const QWidget* window) {
  QRect shown = globalRect(widget);
  for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
    const QRect room = globalRect(parent);
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
    const bool scrolls = area && area->viewport() == parent;
    const bool scrollsAcross = scrolls && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const bool acrossCut = shown.left() < room.left() || shown.right() > room.right();
    const bool downCut = shown.top() < room.top() || shown.bottom() > room.bottom();
    if ((acrossCut && !scrollsAcross) || (downCut && !scrolls)) return true;
    if (scrolls) {
      shown &= room;
      if (shown.isEmpty()) return false;
    }
    if (parent == window) break;
  }
  return false;
}

}  // namespace

void useFontOfParent() {
  const int points = qEnvironmentVariableIntValue(kFontVariable);
  if (points <= 0) return;
  QFont font = QApplication::font();
  font.setPointSize(points);
  QApplication::setFont(font);
}

QStringList textsCutOff(const QWidget* window) {
  QStringList cut;
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->window() != window) continue;
    if (!qobject_cast<const QLabel*>(widget) && !qobject_cast<const QAbstractButton*>(widget)) continue;
    if (nameOf(widget).isEmpty()) continue;
    const bool isCut = tooSmallForItsText(widget) || clippedByAParent(widget, window);
    if (isCut) cut << nameOf(widget);
  }
  return cut;
}

void tellParentHowItFitsTheScreen(QWidget* window, const QString& name) {
  // The window manager frames and places the window in its own time, and a window may fit itself
  // again once it knows its frame.
  // Until the frame has stayed put for a while, and a while longer for the layouts within.
  if (!QTest::qWaitForWindowExposed(window)) {
    tellParent(kFitsPrefix + name + QStringLiteral("|never shown"));
    return;
  }
  QElapsedTimer waited;
  waited.start();
  // The platform's frame: the widget's own copy of it may lag behind.
  const auto frameNow = [window] { return window->windowHandle()->frameGeometry(); };
  QRect frame = frameNow();
  for (int still = 0; still < 4 && waited.elapsed() < 5000;) {
    QTest::qWait(100);
    const bool framed = frameNow() != window->geometry();
    still = (framed || window->windowFlags().testFlag(Qt::FramelessWindowHint) || window->windowType() == Qt::Popup) &&
                    frameNow() == frame
                ? still + 1
                : 0;
    frame = frameNow();
  }
  QTest::qWait(100);
  frame = frameNow();
  const QRect free = window->screen()->availableGeometry();
  QStringList outOfReach;
  for (const QWidget* control : window->findChildren<QWidget*>()) {
    if (!isControlShownIn(control, window)) continue;
    // Within a scroll area a control may lie out of sight: what must be in reach is the area, which
    // scrolls to it.
    const QWidget* reached = control;
    for (const QWidget* p = control->parentWidget(); p && p != window; p = p->parentWidget())
      if (qobject_cast<const QAbstractScrollArea*>(p)) reached = p;
    const QRect shown = globalRect(reached);
    if (free.contains(shown) && frame.contains(shown)) continue;
    outOfReach << nameOf(control);
  }
  const auto rect = [](const QRect& r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  };
  tellParent(kFitsPrefix + name +
             QStringLiteral("|FRAME %1|FREE %2|OUT OF REACH %3|CUT %4")
                 .arg(rect(frame), rect(free), outOfReach.join(u'~'), textsCutOff(window).join(u'~')));
}

void tellParentAllFitsTold() {
  tellParent(kAllToldLine);
}

QString ScreenFit::misfit() const {
  QStringList wrong;
  // A border's pixel or two may lie beyond the screen's edge; the title bar may not.
  if (frame.top() < free.top()) wrong << QStringLiteral("title bar above the screen");
  if (!free.adjusted(-3, 0, 3, 3).contains(frame))
    wrong << QStringLiteral("frame %1,%2 %3x%4 beyond the screen %5x%6")
                 .arg(frame.x())
                 .arg(frame.y())
                 .arg(frame.width())
                 .arg(frame.height())
                 .arg(free.width())
                 .arg(free.height());
  if (!outOfReach.isEmpty())
    wrong << QStringLiteral("out of reach in the frame %1,%2 %3x%4: ")
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height()) +
                 outOfReach.join(QStringLiteral(", "));
  if (!cut.isEmpty()) wrong << QStringLiteral("cut off: ") + cut.join(QStringLiteral(", "));
  return wrong.join(QStringLiteral("; "));
}

QList<ScreenFit> fitsUnderAWindowManager(const QString& childTest, QSize screen, int fontPoints, QString* error,
                                         const QMap<QString, QString>& environment) {
  WindowManagerDisplay desktop(screen);
  if (desktop.display().isEmpty()) {
    *error = desktop.error();
    return {};
  }
  QMap<QString, QString> env = environment;
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DISPLAY"), desktop.display());
  env.insert(QString::fromLatin1(kFontVariable), QString::number(fontPoints));
  ChildScenario child(childTest, env);
  if (!child.waitForLine(kAllToldLine, 90000)) {
    *error = QStringLiteral("the child did not tell all: ") + child.output().right(2000);
    return {};
  }
  QList<ScreenFit> fits;
  for (const QString& line : child.output().split(u'\n')) {
    if (!line.startsWith(kFitsPrefix)) continue;
    const QStringList parts = line.mid(kFitsPrefix.size()).split(u'|');
    if (parts.size() != 5) continue;
    const auto rect = [](const QString& part) {
      const QStringList n = part.section(u' ', -4).split(u' ');
      return QRect(n.value(0).toInt(), n.value(1).toInt(), n.value(2).toInt(), n.value(3).toInt());
    };
    const auto list = [](const QString& part, const QString& prefix) {
      const QString rest = part.mid(prefix.size());
      return rest.isEmpty() ? QStringList() : rest.split(u'~');
    };
    fits << ScreenFit{parts[0],
                      rect(parts[1]),
                      rect(parts[2]),
                      list(parts[3], QStringLiteral("OUT OF REACH ")),
                      list(parts[4], QStringLiteral("CUT ")),
                      line};
  }
  return fits;
}

}  // namespace korvale::test
