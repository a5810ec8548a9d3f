// Names that come from outside (a server's files, a folder of the disk, an archive's entries) are
// shown as the text they are, in every label that shows one: a name written like markup never
// restyles Korvale's own sentence around it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "files/operations/Job.h"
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
using test::waitUntil;
using test::writeFile;

// The tooltip shown for the widget when the pointer rests on it.
QWidget* shownToolTip(QWidget* widget) {
  QHelpEvent rest(QEvent::ToolTip, widget->rect().center(), widget->mapToGlobal(widget->rect().center()));
  QApplication::sendEvent(widget, &rest);
  QWidget* tip = nullptr;
  waitUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    return tip != nullptr;
  });
  return tip;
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

}  // namespace korvale
