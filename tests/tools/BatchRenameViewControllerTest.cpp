#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTest>
#include <functional>

#include "files/operations/FileOperationManager.h"
#include "support/DrawnContrast.h"
#include "support/TestSupport.h"
#include "tools/BatchRenameViewController.h"

using namespace korvale;

namespace {

FileItemList items(const QStringList& names) {
  FileItemList list;
  for (const QString& name : names)
    list.push_back(FileItem::fromLocalURL(
        Url::fromLocalFile(test::writeFile(test::privateHome() + QStringLiteral("/ren/") + name, "x"))));
  return list;
}

QString cell(const BatchRenameViewController& sheet, int row, int column) {
  return sheet.previewTableView()->item(row, column)->text();
}

using Pairs = std::vector<FileOperationManager::RenamePair>;

}  // namespace

TEST(BatchRenameViewController, OpensUnchangedThenFollowsTypingAfterAPause) {
  BatchRenameViewController sheet(items({QStringLiteral("banana.txt"), QStringLiteral("cherry.txt")}));
  sheet.show();
  EXPECT_EQ(sheet.modePopUp()->currentText(), QStringLiteral("Replace Text"));
  EXPECT_FALSE(sheet.renameButton()->isEnabled());
  EXPECT_FALSE(sheet.warningLabel()->isVisible());
  ASSERT_EQ(sheet.previewTableView()->rowCount(), 2);
  EXPECT_EQ(cell(sheet, 0, 1), QStringLiteral("banana.txt"));

  QTest::keyClicks(sheet.findField(), QStringLiteral("an"));
  QTest::keyClicks(sheet.replaceField(), QStringLiteral("AN"));
  EXPECT_EQ(sheet.parameters().findString, QStringLiteral("an"));  // read at once ...
  EXPECT_EQ(cell(sheet, 0, 1), QStringLiteral("banana.txt"));      // ... shown after the pause
  ASSERT_TRUE(test::waitUntil([&] { return cell(sheet, 0, 1) == QStringLiteral("bANANa.txt"); }));
  EXPECT_EQ(cell(sheet, 1, 1), QStringLiteral("cherry.txt"));
  EXPECT_TRUE(sheet.renameButton()->isEnabled());

  // A check box acts at once.
  QTest::mouseClick(sheet.caseSensitiveCheck(), Qt::LeftButton);
  EXPECT_FALSE(sheet.parameters().caseSensitive);

  Pairs confirmed;
  QObject::connect(&sheet, &BatchRenameViewController::performBatchRename, [&](const Pairs& p) { confirmed = p; });
  QTest::mouseClick(sheet.renameButton(), Qt::LeftButton);
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(confirmed[0].first->name, QStringLiteral("banana.txt"));
  EXPECT_EQ(confirmed[0].second, QStringLiteral("bANANa.txt"));
  EXPECT_FALSE(sheet.isVisible());
}

// "Name and Index" writes the number plain: the digits are offered only with "Name and Counter",
// whose number they zero-fill.
TEST(BatchRenameViewController, DigitsAreOfferedOnlyForTheCounterAndZeroFillIt) {
  BatchRenameViewController sheet(items({QStringLiteral("p.jpg"), QStringLiteral("q.jpg")}));
  sheet.show();
  sheet.modePopUp()->setCurrentIndex(2);
  Q_EMIT sheet.modePopUp()->activated(2);
  ASSERT_NE(sheet.counterPaddingField(), nullptr);
  EXPECT_EQ(sheet.formatTypePopUp()->currentText(), QStringLiteral("Name and Index"));
  EXPECT_EQ(cell(sheet, 0, 1), QStringLiteral("Untitled 1.jpg"));
  EXPECT_FALSE(sheet.counterPaddingField()->isEnabled());
  QLabel* digits = nullptr;
  for (QLabel* label : sheet.findChildren<QLabel*>())
    if (label->buddy() == sheet.counterPaddingField()) digits = label;
  ASSERT_NE(digits, nullptr);
  EXPECT_FALSE(digits->isEnabled());

  sheet.formatTypePopUp()->setCurrentIndex(1);
  Q_EMIT sheet.formatTypePopUp()->activated(1);
  EXPECT_TRUE(sheet.counterPaddingField()->isEnabled());
  EXPECT_TRUE(digits->isEnabled());
  EXPECT_EQ(cell(sheet, 0, 1), QStringLiteral("Untitled 001.jpg"));
  sheet.counterPaddingField()->selectAll();
  QTest::keyClicks(sheet.counterPaddingField(), QStringLiteral("2"));
  ASSERT_TRUE(test::waitUntil([&] { return cell(sheet, 0, 1) == QStringLiteral("Untitled 01.jpg"); }));
  EXPECT_EQ(cell(sheet, 1, 1), QStringLiteral("Untitled 02.jpg"));

  // Back to "Name and Index": plain numbers, the digits kept for later but not offered.
  sheet.formatTypePopUp()->setCurrentIndex(0);
  Q_EMIT sheet.formatTypePopUp()->activated(0);
  EXPECT_EQ(cell(sheet, 0, 1), QStringLiteral("Untitled 1.jpg"));
  EXPECT_EQ(sheet.counterPaddingField()->text(), QStringLiteral("2"));
  EXPECT_FALSE(sheet.counterPaddingField()->isEnabled());
}

// The preview shows what the rename gives: a name still held when its turn comes (by an item that
// keeps its name, is renamed later, or is not selected, or by an earlier row) gets the run's suffix
// in the preview too; the real run on the disk then gives exactly the names shown.
TEST(BatchRenameViewController, ThePreviewShowsTheNamesTheRenameGives) {
  struct Case {
    const char* name;
    QStringList selected;
    QStringList others;  // in the folder, not selected
    std::function<void(BatchRenameViewController&)> set;
    QStringList shown;
    bool warns = true;  // that the names the rules give are taken
  };
  const auto replace = [](const QString& find, const QString& with) {
    return [find, with](BatchRenameViewController& sheet) {
      QTest::keyClicks(sheet.findField(), find);
      QTest::keyClicks(sheet.replaceField(), with);
    };
  };
  const auto formatted = [](const QString& label) {
    return [label](BatchRenameViewController& sheet) {
      sheet.modePopUp()->setCurrentIndex(2);
      Q_EMIT sheet.modePopUp()->activated(2);
      QTest::keyClicks(sheet.formatNameField(), label);
    };
  };
  const std::vector<Case> cases = {
      {"kept by a selected item", {"a1.txt", "a2.txt"}, {}, replace("1", "2"), {"a2 2.txt", "a2.txt"}},
      {"freed by an earlier row", {"axy.txt", "ax.txt"}, {}, replace("x", "xy"), {"axyy.txt", "axy.txt"}, false},
      {"held by a later row", {"x.txt", "Photo 1.txt"}, {}, formatted("Photo"), {"Photo 1 2.txt", "Photo 2.txt"}},
      {"not selected", {"x.png", "y.png"}, {"Untitled 1.png"}, formatted(""), {"Untitled 1 2.png", "Untitled 2.png"}},
      {"two rows alike", {"ax.txt", "xa.txt"}, {}, replace("x", ""), {"a.txt", "a 2.txt"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = test::privateHome() + QStringLiteral("/shown%1").arg(++round);
    FileItemList list;
    for (const QString& name : c.selected)
      list.push_back(FileItem::fromLocalURL(Url::fromLocalFile(test::writeFile(folder + u'/' + name, "x"))));
    for (const QString& name : c.others) test::writeFile(folder + u'/' + name, "o");
    BatchRenameViewController sheet(list);
    sheet.show();
    c.set(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return sheet.renameButton()->isEnabled(); }));
    ASSERT_TRUE(test::waitUntil([&] { return cell(sheet, 0, 1) == c.shown.front(); }))
        << cell(sheet, 0, 1).toStdString();
    QStringList shown;
    for (int row = 0; row < sheet.previewTableView()->rowCount(); ++row) shown << cell(sheet, row, 1);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(sheet.warningLabel()->isVisible(), c.warns) << sheet.warningLabel()->text().toStdString();

    Pairs confirmed;
    QObject::connect(&sheet, &BatchRenameViewController::performBatchRename, [&](const Pairs& p) { confirmed = p; });
    QTest::mouseClick(sheet.renameButton(), Qt::LeftButton);
    bool done = false;
    const JobPtr job = FileOperationManager::shared().batchRename(confirmed, nullptr);
    QObject::connect(job.get(), &Job::finished, job.get(), [&done](const JobResult&) { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    QStringList expected = c.shown + c.others;
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
  }
}

TEST(BatchRenameViewController, FormatInputsWarningsAndRefusedNames) {
  BatchRenameViewController sheet(items({QStringLiteral("x.png"), QStringLiteral("y.png")}));
  test::writeFile(test::privateHome() + QStringLiteral("/ren/Untitled 1.png"));
  sheet.show();
  sheet.modePopUp()->setCurrentIndex(2);
  Q_EMIT sheet.modePopUp()->activated(2);
  ASSERT_NE(sheet.startNumField(), nullptr);
  EXPECT_EQ(sheet.counterPaddingField()->text(), QStringLiteral("3"));
  EXPECT_EQ(cell(sheet, 0, 1), QStringLiteral("Untitled 1 2.png"));  // the name is taken: the run's suffix
  EXPECT_TRUE(sheet.warningLabel()->isVisible());
  EXPECT_EQ(sheet.warningLabel()->text(),
            QStringLiteral("Warning: some names already exist on disk. Affected files will be renamed with a suffix."));

  struct Case {
    QString start;
    qint64 expected;
  };
  for (const Case& c : {Case{QStringLiteral("12a"), 1}, Case{QStringLiteral("-3"), -3}, Case{QStringLiteral("+4"), 4},
                        Case{QStringLiteral(" 5"), 1}, Case{QStringLiteral("99999999999999999999"), 1}}) {
    sheet.startNumField()->clear();
    QTest::keyClicks(sheet.startNumField(), c.start);
    EXPECT_EQ(sheet.parameters().startNumber, c.expected) << c.start.toStdString();
  }
  sheet.formatTypePopUp()->setCurrentIndex(1);  // the counter, which the digits are for
  Q_EMIT sheet.formatTypePopUp()->activated(1);
  for (const auto& [digits, width] :
       {std::pair{QStringLiteral("0"), 1}, std::pair{QStringLiteral("25"), 10}, std::pair{QStringLiteral(""), 3}}) {
    sheet.counterPaddingField()->clear();
    // Typed with one more digit taken back, so that even the empty text is an edit.
    QTest::keyClicks(sheet.counterPaddingField(), digits + QStringLiteral("9"));
    QTest::keyClick(sheet.counterPaddingField(), Qt::Key_Backspace);
    EXPECT_EQ(sheet.parameters().counterPadding, width) << digits.toStdString();
  }

  // A label with "/" would move the files elsewhere: refused on each row, and nothing to rename.
  sheet.formatNameField()->clear();
  QTest::keyClicks(sheet.formatNameField(), QStringLiteral("../up"));
  ASSERT_TRUE(test::waitUntil([&] { return cell(sheet, 0, 1).contains(QStringLiteral("../up")); }));
  EXPECT_TRUE(cell(sheet, 0, 1).contains(BatchRenameLogic::refusalReason(QStringLiteral("../up 1.png"))));
  EXPECT_FALSE(sheet.renameButton()->isEnabled());

  // Cancel never confirms.
  int confirmations = 0;
  QObject::connect(&sheet, &BatchRenameViewController::performBatchRename, [&] { ++confirmations; });
  QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(confirmations, 0);
  EXPECT_FALSE(sheet.isVisible());
}

TEST(BatchRenameViewController, ModeSwitchKeepsTheEarlierTextsUntilEdited) {
  BatchRenameViewController sheet(items({QStringLiteral("a1.txt"), QStringLiteral("b1.txt")}));
  QTest::keyClicks(sheet.findField(), QStringLiteral("1"));
  QTest::keyClicks(sheet.replaceField(), QStringLiteral("2"));
  sheet.modePopUp()->setCurrentIndex(1);
  Q_EMIT sheet.modePopUp()->activated(1);
  EXPECT_EQ(cell(sheet, 0, 1), QStringLiteral("a1.txt"));  // add text, empty: nothing changes
  EXPECT_FALSE(sheet.renameButton()->isEnabled());
  sheet.modePopUp()->setCurrentIndex(0);
  Q_EMIT sheet.modePopUp()->activated(0);
  EXPECT_TRUE(sheet.findField()->text().isEmpty());
  EXPECT_EQ(cell(sheet, 0, 1), QStringLiteral("a2.txt"));
}

// A keyboard user walks each mode's inputs in reading order, then the preview, then the buttons;
// a screen reader hears each field under the label before it.
TEST(BatchRenameViewController, TabWalksTheInputsThenLeavesThePreviewAndEveryFieldIsNamed) {
  BatchRenameViewController sheet(items({QStringLiteral("a1.txt"), QStringLiteral("b1.txt")}));
  sheet.show();
  QApplication::setActiveWindow(&sheet);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  auto name = [](QWidget* widget) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name) : QString();
  };
  struct Case {
    int mode;
    std::function<std::vector<QWidget*>()> inputs;
    std::vector<QString> names;  // of the text fields a label stands before (a pop-up says its choice)
  };
  const Case cases[] = {
      {0,
       [&] {
         return std::vector<QWidget*>{sheet.findField(), sheet.replaceField(), sheet.caseSensitiveCheck(),
                                      sheet.includeExtCheck()};
       },
       {QStringLiteral("Find:"), QStringLiteral("Replace:")}},
      {1,
       [&] {
         return std::vector<QWidget*>{sheet.addField(), sheet.addPosPopUp()};
       },
       {QStringLiteral("Add:")}},
      {2,
       [&] {
         // The digits, offered only for the counter, are no stop with "Name and Index".
         return std::vector<QWidget*>{sheet.formatTypePopUp(), sheet.formatNameField(), sheet.startNumField()};
       },
       {QString(), QStringLiteral("Custom Name:"), QStringLiteral("Start at:")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    sheet.modePopUp()->setCurrentIndex(c.mode);
    Q_EMIT sheet.modePopUp()->activated(c.mode);
    std::vector<QWidget*> stops = c.inputs();
    ASSERT_TRUE(test::waitUntil([&] { return stops.front()->isVisible(); }));  // new rows show a moment later
    for (size_t i = 0; i < c.names.size(); ++i) {
      if (!c.names[i].isEmpty()) {
        EXPECT_EQ(name(stops[i]), c.names[i]);
      }
    }
    if (c.mode == 2) {
      EXPECT_EQ(name(sheet.counterPaddingField()), QStringLiteral("Digits:"));
    }
    stops.push_back(sheet.previewTableView());
    stops.push_back(sheet.cancelButton());
    if (sheet.renameButton()->isEnabled()) stops.push_back(sheet.renameButton());  // on where a name changes
    stops.push_back(sheet.modePopUp());
    sheet.modePopUp()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == sheet.modePopUp(); }));
    for (QWidget* expected : stops) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), expected)
          << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    }
  }
}

// The keyboard alone renames: the sheet opens in "Find"; Return in a field renames nothing (the sheet
// has no default button); Return on "Rename" renames by the texts just typed (before the preview's
// pause is over), never while "Rename" is off; Escape closes without renaming.
TEST(BatchRenameViewController, TheKeyboardStartsInFindReturnOnRenameRenamesAndEscapeCancels) {
  auto open = [](BatchRenameViewController& sheet) {
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    return QTest::qWaitForWindowActive(&sheet);
  };
  {
    BatchRenameViewController sheet(items({QStringLiteral("a1.txt"), QStringLiteral("b1.txt")}));
    Pairs confirmed;
    int confirmations = 0;
    QObject::connect(&sheet, &BatchRenameViewController::performBatchRename, [&](const Pairs& p) {
      confirmed = p;
      ++confirmations;
    });
    ASSERT_TRUE(open(sheet));
    ASSERT_EQ(QApplication::focusWidget(), sheet.findField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // nothing changes yet: Rename is off
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(confirmations, 0);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet.replaceField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("22"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // in a field: no rename
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(confirmations, 0);
    ASSERT_TRUE(test::waitUntil([&] { return sheet.renameButton()->isEnabled(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));  // its preview not shown yet
    sheet.renameButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), sheet.renameButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    ASSERT_EQ(confirmations, 1);
    ASSERT_EQ(confirmed.size(), 2u);
    EXPECT_EQ(confirmed[0].second, QStringLiteral("a223.txt"));
    EXPECT_EQ(confirmed[1].second, QStringLiteral("b223.txt"));
  }
  // Cancelling: Escape in a field, or Return with the keyboard on "Cancel".
  for (const bool onCancel : {false, true}) {
    SCOPED_TRACE(onCancel ? "Return on Cancel" : "Escape");
    BatchRenameViewController sheet(items({QStringLiteral("c1.txt"), QStringLiteral("d1.txt")}));
    int confirmations = 0;
    QObject::connect(&sheet, &BatchRenameViewController::performBatchRename, [&] { ++confirmations; });
    ASSERT_TRUE(open(sheet));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
    ASSERT_TRUE(test::waitUntil([&] { return sheet.renameButton()->isEnabled(); }));
    if (onCancel) sheet.cancelButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), onCancel ? Qt::Key_Return : Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(confirmations, 0);
  }
}

// The orange warning, the green new names and the red refusal read at 4.5:1 on their backgrounds,
// light and dark (the bright tints read at about 2:1 on a light window).
TEST(BatchRenameViewController, TheWarningAndTheTintedNamesReadLightAndDark) {
  const QPalette before = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
  test::writeFile(test::privateHome() + QStringLiteral("/ren/Untitled 1.txt"));
  for (const test::ThemeLook& look : test::lightAndDarkLooks()) {
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.palette);
    BatchRenameViewController sheet(items({QStringLiteral("x.txt"), QStringLiteral("y.txt")}));
    sheet.show();
    sheet.modePopUp()->setCurrentIndex(2);
    Q_EMIT sheet.modePopUp()->activated(2);
    ASSERT_TRUE(sheet.warningLabel()->isVisible());  // "Untitled 1.txt" is taken
    EXPECT_GE(test::drawnTextContrast(sheet.warningLabel()), 4.5) << "the warning";
    const auto cellContrast = [&](int row) {
      const QImage drawn =
          test::drawnCell(sheet.previewTableView(), sheet.previewTableView()->model()->index(row, 1), {900, 60});
      return test::drawnContrast(drawn, drawn.rect());
    };
    EXPECT_GE(cellContrast(1), 4.5) << "a new name";
    QTest::keyClicks(sheet.formatNameField(), QStringLiteral("a/b"));
    ASSERT_TRUE(test::waitUntil([&] { return cell(sheet, 0, 1).contains(QStringLiteral("a/b")); }));
    EXPECT_GE(cellContrast(0), 4.5) << "a refused name";
  }
}
