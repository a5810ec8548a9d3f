// Names that come from outside (a server's files, a folder of the disk, an archive's entries) are
// shown as the text they are, in every label that shows one: a name written like markup never
// restyles Korvale's own sentence around it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "files/operations/Job.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/PlainToolTips.h"
#include "support/MarkupName.h"
#include "support/TestSupport.h"
#include "ui/ElidedLabel.h"
#include "ui/ItemInfoWindow.h"
#include "ui/JobProgressSheet.h"
#include "ui/NoticeBar.h"

namespace korvale {
namespace {

using test::kMarkupName;
using test::privateHome;
using test::redPixels;
using test::shownToolTip;
using test::tipText;
using test::waitUntil;
using test::writeFile;

// Where the characters at these positions of a label's text are drawn, left to right, as a label
// lays its text out: in the direction its first strong letter gives, as QLabel does.
QList<qreal> drawnAt(const QLabel* label, const QList<qsizetype>& positions) {
  QTextLayout layout(label->text(), label->font());
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  QList<qreal> xs;
  for (const qsizetype at : positions) {
    const QTextLine line = layout.lineForTextPosition(int(at));
    xs << (line.isValid() ? line.cursorToX(int(at)) : -1);
  }
  return xs;
}

// The first column from the left in which the label draws anything other than its background.
int firstInkColumn(QLabel* label) {
  const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QHash<QRgb, int> counts;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) ++counts[drawn.pixel(x, y)];
  QRgb background = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > counts.value(background)) background = it.key();
  for (int x = 0; x < drawn.width(); ++x)
    for (int y = 0; y < drawn.height(); ++y)
      if (qAbs(qGray(drawn.pixel(x, y)) - qGray(background)) > 60) return x;
  return -1;
}

}  // namespace

TEST(OutsideNames, AreShownAsTheyAreInEveryLabelThatShowsOne) {
  QMainWindow window;
  window.resize(700, 500);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString file = writeFile(privateHome() + QStringLiteral("/") + kMarkupName, "x");
  JobPtr job = Job::create(QStringLiteral("Copying"), 1);

  struct Case {
    const char* what;
    // Shows the name; answers the widget that shows it and the label's text it must hold.
    std::function<std::pair<QWidget*, QString>()> show;
  };
  std::unique_ptr<QWidget> host;
  QPointer<QWidget> opened;
  const std::vector<Case> cases = {
      {"the notice bar of a start",
       [&] {
         host = std::make_unique<QWidget>();
         auto* column = new QVBoxLayout(host.get());
         const QString sentence = QStringLiteral("A server transfer had not finished when Korvale last ended: ") +
                                  kMarkupName + QStringLiteral(". Start it again to finish it.");
         column->addWidget(new NoticeBar(sentence, host.get()));
         host->resize(700, 120);
         host->show();
         return std::pair<QWidget*, QString>(host.get(), sentence);
       }},
      {"a progress sheet",
       [&] {
         JobProgressSheet* sheet =
             JobProgressSheet::watch(job, kMarkupName, QStringLiteral("Copying ") + kMarkupName, &window);
         job->setProgress(QStringLiteral("Copying ") + kMarkupName, 0.5);
         waitUntil([&] { return sheet->messageLabel()->text() == QStringLiteral("Copying ") + kMarkupName; });
         opened = sheet;
         return std::pair<QWidget*, QString>(sheet, QStringLiteral("Copying ") + kMarkupName);
       }},
      {"the Info window",
       [&] {
         ItemInfoWindow* info = ItemInfoWindow::showFor(file, &window);
         opened = info;
         return std::pair<QWidget*, QString>(info, kMarkupName);
       }},
      {"the tooltip of a shortened name",
       [&] {
         host = std::make_unique<QWidget>();
         auto* column = new QVBoxLayout(host.get());
         auto* label = new ElidedLabel(kMarkupName + QStringLiteral(" is being uploaded to Backups"), host.get());
         column->addWidget(label);
         host->resize(120, 40);
         host->show();
         QWidget* tip = shownToolTip(label);
         return std::pair<QWidget*, QString>(tip, label->text());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [shown, text] = c.show();
    ASSERT_TRUE(shown);
    // The sentence with the name is there, whole, as one label's text...
    bool found = false;
    for (QLabel* label : shown->findChildren<QLabel*>()) found |= label->text() == text;
    if (auto* label = qobject_cast<QLabel*>(shown)) found |= label->text().contains(text.toHtmlEscaped());
    EXPECT_TRUE(found);
    // ...and drawn as text: no red, however the name reads.
    EXPECT_EQ(redPixels(shown), 0);
    if (opened) opened->close();
    host.reset();
  }
}

// A tooltip that names something from outside reads as that name, however the name looks: one
// filter of the application shows every tooltip as plain text, whether a widget, a list's model or
// the widget around a part gives it. A tooltip that cannot be taken for markup stays Qt's own.
TEST(OutsideNames, TooltipsReadAsTheNamesTheyHold) {
  PlainToolTips::install(qApp);
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* button = new QToolButton(&window);
  button->setText(QStringLiteral("x"));
  button->setToolTip(QStringLiteral("Cancel ") + kMarkupName);
  column->addWidget(button);
  auto* holder = new QWidget(&window);
  holder->setToolTip(QStringLiteral("/srv/") + kMarkupName);
  auto* part = new QLabel(QStringLiteral("part"), holder);  // no tooltip of its own
  column->addWidget(holder);
  QStandardItemModel rows;
  for (const QString& tip : {kMarkupName + QStringLiteral(" \u2014 a shared folder: not synced"),
                             QStringLiteral("notes.txt \u2014 a Drive shortcut: not synced")}) {
    auto* row = new QStandardItem(tip.section(u' ', 0, 0));
    row->setToolTip(tip);
    rows.appendRow(row);
  }
  auto* list = new QTreeView(&window);
  list->setModel(&rows);
  column->addWidget(list);
  window.resize(500, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  struct Case {
    const char* what;
    std::function<QWidget*()> rest;
    QString reads;
  };
  const std::vector<Case> cases = {
      {"a widget's own", [&] { return shownToolTip(button); }, QStringLiteral("Cancel ") + kMarkupName},
      {"the widget around a part", [&] { return shownToolTip(part); }, QStringLiteral("/srv/") + kMarkupName},
      {"a row's, from its model", [&] { return shownToolTip(list, rows.index(0, 0)); },
       kMarkupName + QStringLiteral(" \u2014 a shared folder: not synced")},
      {"one that looks like no markup", [&] { return shownToolTip(list, rows.index(1, 0)); },
       QStringLiteral("notes.txt \u2014 a Drive shortcut: not synced")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Qt deletes its tooltip label once it is hidden: the label is held only as long as it lives.
    const QPointer<QWidget> tip = c.rest();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tipText(tip), c.reads);
    EXPECT_EQ(redPixels(tip), 0);
    QToolTip::hideText();
    waitUntil([&] { return !tip || !tip->isVisible(); });
  }
}

// A right-to-left override in a name (U+202E) reorders what follows it as drawn: it may turn
// Korvale's own words after the name around, and show "gpj.exe" as "exe.jpg"; a sentence that begins
// with a right-to-left name would be laid out from the right as a whole. In the sentences of the
// notice bar and of alerts the name keeps to itself, and its controls are drawn visibly.
TEST(OutsideNames, ANameTurnsNothingAroundItInASentence) {
  QWidget window;
  window.resize(700, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  struct Name {
    QString name;
    QString shown;  // the label's text
  };
  const Name names[] = {
      {"invoice\u202Egpj.exe", "\u201C\u2068invoice\u2039RLO\u203Agpj.exe\u2069\u201D could not be copied."},
      {"\u05D3\u05D5\u05D7.exe", "\u200E\u201C\u2068\u05D3\u05D5\u05D7.exe\u2069\u201D could not be copied."},
  };
  struct Place {
    const char* what;
    std::function<QLabel*(const QString& sentence)> show;  // the label that shows the sentence, drawn
  };
  std::unique_ptr<QWidget> host;
  std::unique_ptr<Alert> alert;
  QPointer<QWidget> opened;
  JobPtr job = Job::create(QStringLiteral("Copying"), 1);
  const std::vector<Place> places = {
      {"the notice bar",
       [&](const QString& sentence) {
         host = std::make_unique<QWidget>();
         auto* column = new QVBoxLayout(host.get());
         auto* bar = new NoticeBar(sentence, host.get());
         column->addWidget(bar);
         host->resize(700, 120);
         host->show();
         EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
         EXPECT_EQ(bar->text(), sentence);
         return bar->textLabel();
       }},
      {"an alert's message",
       [&](const QString& sentence) {
         alert = std::make_unique<Alert>(sentence, QString(), QStringList{QStringLiteral("OK")});
         alert->beginSheet(&window, [](int) {});
         if (alert->dialog()) {
           EXPECT_TRUE(QTest::qWaitForWindowExposed(alert->dialog()));
         }
         return alert->dialog() ? alert->dialog()->findChild<QLabel*>(QStringLiteral("alertMessage")) : nullptr;
       }},
      {"a progress sheet's message",
       [&](const QString& sentence) {
         JobProgressSheet* sheet = JobProgressSheet::watch(job, QStringLiteral("Copying"), QString(), &window);
         job->setProgress(sentence, 0.5);
         EXPECT_TRUE(waitUntil([&] { return sheet->messageLabel()->text() != QLatin1String("Preparing..."); }));
         EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
         opened = sheet;
         return sheet->messageLabel();
       }},
      {"an alert's informative text",
       [&](const QString& sentence) {
         alert = std::make_unique<Alert>(QStringLiteral("Error"), sentence, QStringList{QStringLiteral("OK")});
         alert->beginSheet(&window, [](int) {});
         if (alert->dialog()) {
           EXPECT_TRUE(QTest::qWaitForWindowExposed(alert->dialog()));
         }
         return alert->dialog() ? alert->dialog()->findChild<QLabel*>(QStringLiteral("alertInformative")) : nullptr;
       }},
  };
  for (const Name& n : names) {
    for (const Place& place : places) {
      SCOPED_TRACE(n.name.toStdString() + " in " + place.what);
      QLabel* label = place.show(QStringLiteral("\u201C") + n.name + QStringLiteral("\u201D could not be copied."));
      ASSERT_TRUE(label);
      EXPECT_EQ(label->text(), n.shown);
      // Drawn in reading order: the name between its quotes, then "could not be copied.".
      const QString text = label->text();
      QList<qsizetype> positions = {text.indexOf(u'\u201C'), text.indexOf(u'\u201D'),
                                    text.indexOf(QLatin1String("could")), text.indexOf(QLatin1String("copied"))};
      if (text.contains(QLatin1String(".exe")) && text.contains(QLatin1String("invoice")))
        positions = {positions[0],
                     text.indexOf(QLatin1String("invoice")),
                     text.indexOf(QLatin1String(".exe")),
                     positions[1],
                     positions[2],
                     positions[3]};
      const QList<qreal> xs = drawnAt(label, positions);
      EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()) && xs.front() >= 0) << QDebug::toString(xs).toStdString();
      // ...from the left, as Korvale's words read: the label begins to draw at its left edge.
      const int ink = firstInkColumn(label);
      EXPECT_TRUE(ink >= 0 && ink < label->width() / 4) << ink << " of " << label->width();
      if (alert) alert->endSheet();
      alert.reset();
      host.reset();
      if (opened) opened->close();
    }
  }
}

}  // namespace korvale
