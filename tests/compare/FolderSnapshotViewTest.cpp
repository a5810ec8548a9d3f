#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "compare/CompareTestSupport.h"
#include "compare/FolderSnapshotConfigStore.h"
#include "compare/FolderSnapshotToolbarButton.h"
#include "compare/FolderSnapshotView.h"
#include "compare/SnapshotOperations.h"
#include "platform/widgets/Workspace.h"
#include "support/DrawnContrast.h"
#include "support/MarkupName.h"
#include "ui/FolderChooser.h"
#include "ui/HintButton.h"
#include "ui/WidgetText.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

// The panel with its folder chooser answered by the test.
class ChoosingSnapshotView : public FolderSnapshotView {
 public:
  std::optional<QString> answer;

 protected:
  std::optional<QString> runFolderChooser(Chooser) override { return answer; }
};

class FolderSnapshotViewTest : public ::testing::Test {
 public:
  void SetUp() override {
    source = makeFolder(privateHome() + u"/Projects"_s);
    writeFile(source + u"/plan.txt"_s, "plan");
    dest = makeFolder(privateHome() + u"/Backups"_s);
    view.show();
  }

  void choose(FolderSnapshotView::Chooser chooser, const QString& path) {
    view.answer = path;
    QTest::mouseClick(view.folderRow(chooser), Qt::LeftButton);
  }

  static std::optional<FolderSnapshotConfig> stored() {
    const auto& configs = FolderSnapshotConfigStore::shared().configs();
    return configs.empty() ? std::nullopt : std::optional(configs.front());
  }

  void create() {
    QSignalSpy finished(&view, &FolderSnapshotView::snapshotFinished);
    QTest::mouseClick(view.createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000));
  }

  QString source, dest;
  ChoosingSnapshotView view;
};

TEST_F(FolderSnapshotViewTest, AnEmptyStoreShowsANewJobAndStoresNothing) {
  EXPECT_EQ(view.config().name, u"New Snapshot"_s);
  EXPECT_EQ(view.folderRowText(FolderSnapshotView::Chooser::source), u"Choose folder to snapshot\u2026"_s);
  EXPECT_EQ(view.folderRowText(FolderSnapshotView::Chooser::destination), u"Choose where to save snapshots\u2026"_s);
  EXPECT_FALSE(view.keepOnlyCheckBox()->isChecked());
  EXPECT_FALSE(view.keepStepper()->isVisibleTo(&view));
  EXPECT_FALSE(view.autoSnapshotCheckBox()->isChecked());
  EXPECT_FALSE(view.frequencyPicker()->isVisibleTo(&view));
  EXPECT_FALSE(view.createButton()->isEnabled());
  EXPECT_FALSE(view.openDestinationButton()->isEnabled());
  EXPECT_FALSE(view.recentsToggle()->isVisibleTo(&view));
  EXPECT_FALSE(stored().has_value());

  QStringList hints;
  for (HintButton* hint : view.findChildren<HintButton*>()) hints << hint->message();
  EXPECT_EQ(hints, QStringList({FolderSnapshotView::headerHelpText(), FolderSnapshotView::retentionHelpText(),
                                FolderSnapshotView::scheduleHelpText()}));
}

TEST_F(FolderSnapshotViewTest, ChoosingFoldersNamesTheJobAndRefusesADestinationInsideTheSource) {
  choose(FolderSnapshotView::Chooser::source, source);
  ASSERT_TRUE(stored().has_value());
  EXPECT_EQ(stored()->name, u"Projects"_s) << "the new job takes the folder's name";
  EXPECT_EQ(view.folderRowText(FolderSnapshotView::Chooser::source), u"Projects"_s);
  choose(FolderSnapshotView::Chooser::source, dest);
  EXPECT_EQ(stored()->name, u"Projects"_s) << "a named job keeps its name";
  choose(FolderSnapshotView::Chooser::source, source);

  choose(FolderSnapshotView::Chooser::destination, source + u"/Inner"_s);
  EXPECT_TRUE(stored()->destPath.isEmpty());
  ASSERT_TRUE(view.statusMessage().has_value());
  EXPECT_TRUE(view.statusIsError());
  EXPECT_EQ(*view.statusMessage(), u"The backup destination can't be the source folder or a folder inside it."_s);

  choose(FolderSnapshotView::Chooser::destination, dest);
  EXPECT_EQ(stored()->destPath, dest);
  EXPECT_TRUE(view.createButton()->isEnabled());
  EXPECT_TRUE(view.openDestinationButton()->isEnabled());
}

TEST_F(FolderSnapshotViewTest, RetentionAndScheduleAreStoredAsTheyChange) {
  QTest::mouseClick(view.keepOnlyCheckBox(), Qt::LeftButton);
  ASSERT_TRUE(view.keepStepper()->isVisibleTo(&view));
  EXPECT_EQ(view.keepStepper()->value(), 5);
  EXPECT_EQ(view.keepStepper()->text(), u"5 snapshots"_s);
  EXPECT_EQ(stored()->maxKeep, 5);
  view.keepStepper()->setValue(99);
  view.keepStepper()->stepUp();
  EXPECT_EQ(stored()->maxKeep, 99);
  QTest::mouseClick(view.keepOnlyCheckBox(), Qt::LeftButton);
  EXPECT_EQ(stored()->maxKeep, 0);
  EXPECT_FALSE(view.keepStepper()->isVisibleTo(&view));

  const QDateTime before = QDateTime::currentDateTimeUtc();
  QTest::mouseClick(view.autoSnapshotCheckBox(), Qt::LeftButton);
  ASSERT_TRUE(stored()->scheduleEnabled);
  ASSERT_TRUE(stored()->nextRunDate.has_value());
  EXPECT_NEAR(static_cast<double>(before.secsTo(*stored()->nextRunDate)), 86400.0, 5.0);
  EXPECT_TRUE(view.nextRunText().startsWith(u"Next: in 23 hours"_s) ||
              view.nextRunText().startsWith(u"Next: in 1 day"_s))
      << view.nextRunText().toStdString();
  const QDateTime firstNext = *stored()->nextRunDate;
  QTest::mouseClick(view.autoSnapshotCheckBox(), Qt::LeftButton);
  QTest::mouseClick(view.autoSnapshotCheckBox(), Qt::LeftButton);
  EXPECT_EQ(stored()->nextRunDate, firstNext) << "turning it off and on keeps the date";

  view.frequencyPicker()->setCurrentIndex(2);
  Q_EMIT view.frequencyPicker()->activated(2);
  EXPECT_EQ(stored()->scheduleFrequency, SnapshotScheduleFrequency::weekly);
  EXPECT_NEAR(static_cast<double>(before.secsTo(*stored()->nextRunDate)), 604800.0, 5.0);

  EXPECT_EQ(FolderSnapshotView::nextRunDescription(before.addSecs(-300), before), u"Next: 5 minutes ago"_s);
  EXPECT_EQ(FolderSnapshotView::nextRunDescription(before.addSecs(3 * 3600 + 5), before), u"Next: in 3 hours"_s);
}

TEST_F(FolderSnapshotViewTest, CreateShowsTheNewSnapshotAndPrunesWithTheSettingsItStartedWith) {
  choose(FolderSnapshotView::Chooser::source, source);
  choose(FolderSnapshotView::Chooser::destination, dest);
  makeFolder(dest + u"/Projects (2020-01-01 08.00)"_s);
  makeFolder(dest + u"/Projects (old)"_s);
  QTest::mouseClick(view.keepOnlyCheckBox(), Qt::LeftButton);
  view.keepStepper()->setValue(1);
  ASSERT_EQ(stored()->maxKeep, 1);

  QSignalSpy finished(&view, &FolderSnapshotView::snapshotFinished);
  QTest::mouseClick(view.createButton(), Qt::LeftButton);
  EXPECT_TRUE(view.isCreating());
  EXPECT_FALSE(view.createButton()->isVisibleTo(&view));
  // Changed while the copy runs: this snapshot is still pruned as "keep 1" said when it started.
  QTest::mouseClick(view.keepOnlyCheckBox(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000));

  ASSERT_TRUE(view.statusMessage().has_value());
  EXPECT_FALSE(view.statusIsError());
  ASSERT_EQ(view.recentSnapshots().size(), 1u);
  EXPECT_EQ(*view.statusMessage(), u"\u2713 "_s + view.recentSnapshots()[0].name);
  EXPECT_TRUE(view.recentSnapshots()[0].name.startsWith(u"Projects ("_s));
  EXPECT_EQ(view.recentsToggle()->text(), u"Recent Snapshots (1)"_s);
  view.resize(FolderSnapshotView::kWidth, 390);
  saveScreenshot(&view, u"snapshot-created"_s);
  EXPECT_TRUE(QFileInfo(dest + u"/Projects (old)"_s).isDir()) << "a user's folder is never pruned";
  EXPECT_FALSE(QFileInfo::exists(dest + u"/Projects (2020-01-01 08.00)"_s));
  EXPECT_EQ(stored()->maxKeep, 0);
  ASSERT_TRUE(stored()->lastRunDate.has_value());
  EXPECT_FALSE(stored()->nextRunDate.has_value()) << "without a schedule the next run stays unset";

  Workspace::clearRecordedUrlsForTesting();
  QTest::mouseClick(view.revealButtons().first(), Qt::LeftButton);
  ASSERT_EQ(Workspace::recordedUrlsForTesting().size(), 1);
  EXPECT_EQ(Workspace::recordedUrlsForTesting().first().toLocalFile(),
            QFile::decodeName(view.recentSnapshots()[0].path));

  QTest::mouseClick(view.deleteButtons().first(), Qt::LeftButton);
  EXPECT_TRUE(view.recentSnapshots().empty());
  EXPECT_FALSE(view.recentsToggle()->isVisibleTo(&view));
}

// A folder named like markup is shown by its name as it is: in its row, as a path under it, and as
// the name of its snapshot in the recent ones.
TEST_F(FolderSnapshotViewTest, AFolderNamedLikeMarkupIsShownAsItsName) {
  const QString odd = makeFolder(privateHome() + u"/"_s + kMarkupName);
  writeFile(odd + u"/plan.txt"_s, "plan");
  choose(FolderSnapshotView::Chooser::source, odd);
  choose(FolderSnapshotView::Chooser::destination, dest);
  create();
  ASSERT_EQ(view.recentSnapshots().size(), 1u);
  if (!view.revealButtons().first()->isVisible()) QTest::mouseClick(view.recentsToggle(), Qt::LeftButton);
  ASSERT_TRUE(view.revealButtons().first()->isVisible());
  view.resize(FolderSnapshotView::kWidth, 600);
  EXPECT_EQ(view.folderRowText(FolderSnapshotView::Chooser::source), kMarkupName);
  EXPECT_EQ(redPixels(&view), 0);
}

// A screen reader hears a name for every control and picture of the panel: the folder rows (buttons
// that hold their folder as a picture and a text), the icon-only buttons of a snapshot's row and the stepper.
TEST_F(FolderSnapshotViewTest, EveryButtonHasANameForAScreenReader) {
  choose(FolderSnapshotView::Chooser::source, source);
  choose(FolderSnapshotView::Chooser::destination, dest);
  create();
  ASSERT_EQ(view.recentSnapshots().size(), 1u);
  QTest::mouseClick(view.keepOnlyCheckBox(), Qt::LeftButton);  // shows the stepper
  ASSERT_TRUE(view.keepStepper()->isVisibleTo(&view));
  int buttons = 0;
  const QStringList unnamed = unnamedControls(&view, &buttons);
  EXPECT_GE(buttons, 9);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u", "_s).toStdString();
  QAccessibleInterface* sourceRow =
      QAccessible::queryAccessibleInterface(view.folderRow(FolderSnapshotView::Chooser::source));
  EXPECT_EQ(sourceRow->text(QAccessible::Name), u"Source Folder"_s);
}

TEST_F(FolderSnapshotViewTest, AFailedCreateShowsWhyAndChangesNoDate) {
  choose(FolderSnapshotView::Chooser::source, source);
  choose(FolderSnapshotView::Chooser::destination, dest);
  QDir(source).removeRecursively();
  create();
  ASSERT_TRUE(view.statusMessage().has_value());
  EXPECT_TRUE(view.statusIsError());
  EXPECT_EQ(*view.statusMessage(), u"\u201CProjects\u201D couldn't be copied because it no longer exists."_s);
  EXPECT_FALSE(stored()->lastRunDate.has_value());
  EXPECT_TRUE(view.createButton()->isVisibleTo(&view));
}

// The outcome under the button, a green tick or an orange failure, reads at 4.5:1, light and dark
// (the bright tints read at about 2:1 on a light window).
TEST_F(FolderSnapshotViewTest, TheOutcomeReadsLightAndDark) {
  const QPalette before = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
  choose(FolderSnapshotView::Chooser::source, source);
  choose(FolderSnapshotView::Chooser::destination, dest);
  const auto outcome = [&]() -> QLabel* {
    for (QLabel* label : view.findChildren<QLabel*>())
      if (view.statusMessage() && WidgetText::sentenceOf(label) == *view.statusMessage()) return label;
    return nullptr;
  };
  for (const bool fails : {false, true}) {
    if (fails) QDir(source).removeRecursively();
    for (const ThemeLook& look : lightAndDarkLooks()) {
      SCOPED_TRACE(std::string(look.name) + (fails ? ", failed" : ", made"));
      QApplication::setPalette(look.palette);
      create();
      ASSERT_EQ(view.statusIsError(), fails);
      QLabel* label = outcome();
      ASSERT_NE(label, nullptr);
      EXPECT_GE(drawnTextContrast(label), 4.5) << label->text().toStdString();
    }
  }
}

TEST_F(FolderSnapshotViewTest, AnOpenPanelDoesNotWriteBackOlderDates) {
  choose(FolderSnapshotView::Chooser::source, source);
  // A scheduled run stores new dates while the panel is open.
  FolderSnapshotConfig byScheduler = *stored();
  byScheduler.lastRunDate = QDateTime(QDate(2026, 6, 3), QTime(12, 0), Qt::UTC);
  byScheduler.nextRunDate = QDateTime(QDate(2026, 6, 4), QTime(12, 0), Qt::UTC);
  FolderSnapshotConfigStore::shared().upsert(byScheduler);
  QTest::mouseClick(view.keepOnlyCheckBox(), Qt::LeftButton);
  EXPECT_EQ(stored()->maxKeep, 5);
  EXPECT_EQ(stored()->lastRunDate, byScheduler.lastRunDate);
  EXPECT_EQ(stored()->nextRunDate, byScheduler.nextRunDate);
}

TEST(FolderSnapshotToolbarButton, EachOpeningShowsAFreshPanelOnTheStoredJob) {
  FolderSnapshotToolbarButton button;
  button.show();
  EXPECT_EQ(button.button()->toolTip(), u"Folder Snapshot"_s);
  EXPECT_EQ(button.symbolName(), u"camera.fill"_s);
  QTest::mouseClick(button.button(), Qt::LeftButton);
  ASSERT_TRUE(button.isPopoverShown());
  EXPECT_TRUE(button.popover()->windowFlags().testFlag(Qt::Popup)) << "a click outside closes it";
  EXPECT_EQ(button.popover()->size(), QSize(380, 390));
  QPointer<FolderSnapshotView> first = button.view();
  EXPECT_EQ(first->config().name, u"New Snapshot"_s);

  FolderSnapshotConfig job = FolderSnapshotConfig::makeDefault();
  job.name = u"Stored"_s;
  FolderSnapshotConfigStore::shared().upsert(job);
  QTest::mouseClick(button.button(), Qt::LeftButton);
  EXPECT_FALSE(button.isPopoverShown());
  QTest::mouseClick(button.button(), Qt::LeftButton);
  ASSERT_TRUE(button.isPopoverShown());
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(button.view()->config().name, u"Stored"_s);
}

// The real folder dialog takes the focus from the popup panel, which closes like any popup; the
// panel must be back when the dialog ends, chosen or cancelled, with the choice shown.
TEST(FolderSnapshotToolbarButton, ThePanelComesBackAfterItsFolderDialog) {
  const QString chosen = makeFolder(privateHome() + u"/Projects"_s);
  FolderSnapshotToolbarButton button;
  button.show();
  QTest::mouseClick(button.button(), Qt::LeftButton);
  ASSERT_TRUE(button.isPopoverShown());
  for (const bool accept : {false, true}) {
    bool dialogSeen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      dialogSeen = true;
      if (!accept) return dialog->reject();
      dialog->selectFile(chosen);
      static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(button.view()->folderRow(FolderSnapshotView::Chooser::source), Qt::LeftButton);
    ASSERT_TRUE(dialogSeen);
    EXPECT_TRUE(button.isPopoverShown()) << (accept ? "after a choice" : "after Cancel");
  }
  EXPECT_EQ(button.view()->config().sourcePath, chosen);
  EXPECT_EQ(button.view()->folderRowText(FolderSnapshotView::Chooser::source), u"Projects"_s);
}

// Each folder dialog of the panel opens at the folder the window shows (its own folder once one is
// chosen) under its own title; it used to open wherever the last file dialog was left, titled
// "Find Directory".
TEST(FolderSnapshotToolbarButton, ItsFolderDialogsOpenAtTheShownFolderUnderTheirOwnTitle) {
  const QString shown = makeFolder(privateHome() + u"/Shown"_s);
  FolderChooser::setShownFolderProvider([&](const QWidget*) { return shown; });
  FolderSnapshotToolbarButton button;
  button.show();
  QTest::mouseClick(button.button(), Qt::LeftButton);
  ASSERT_TRUE(button.isPopoverShown());
  struct Case {
    FolderSnapshotView::Chooser chooser;
    QString title;
  };
  for (const Case& c : {Case{FolderSnapshotView::Chooser::source, u"Choose Source"_s},
                        Case{FolderSnapshotView::Chooser::destination, u"Choose Destination"_s}}) {
    SCOPED_TRACE(c.title.toStdString());
    const QString kept = makeFolder(privateHome() + u"/Kept/"_s + c.title);
    for (const bool chosenBefore : {false, true}) {
      QString title, folder;
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        title = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        if (chosenBefore) return dialog->reject();
        dialog->selectFile(kept);
        static_cast<QDialog*>(dialog)->accept();
      });
      QTest::mouseClick(button.view()->folderRow(c.chooser), Qt::LeftButton);
      EXPECT_EQ(title, c.title);
      EXPECT_EQ(folder, chosenBefore ? kept : shown);
    }
  }
  FolderChooser::setShownFolderProvider(nullptr);
}

}  // namespace
