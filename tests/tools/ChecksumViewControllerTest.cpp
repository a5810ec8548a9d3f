#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTest>
#include <functional>

#include "platform/Dispatch.h"
#include "platform/widgets/Alert.h"
#include "support/DrawnContrast.h"
#include "support/TestSupport.h"
#include "tools/ChecksumRun.h"
#include "tools/ChecksumViewController.h"
#include "ui/SegmentedControl.h"

using namespace korvale;

namespace {

FileItemPtr fileItem(const QString& name, const QByteArray& contents) {
  const QString path = test::writeFile(test::privateHome() + QStringLiteral("/sums/") + name, contents);
  return FileItem::fromLocalURL(Url::fromLocalFile(path));
}

QString checksumCell(const ChecksumViewController& sheet, int row) {
  return sheet.resultTable()->item(row, 1)->text();
}

bool allDone(const ChecksumViewController& sheet) {
  for (int row = 0; row < static_cast<int>(sheet.files().size()); ++row)
    if (sheet.result(row).state != ChecksumViewController::State::done) return false;
  return true;
}

}  // namespace

TEST(ChecksumViewController, SingleModeHashesWithSha256AndVerifiesAPastedChecksum) {
  const FileItemPtr item = fileItem(QStringLiteral("abc.txt"), "abc");
  ChecksumViewController sheet({item});
  sheet.show();
  EXPECT_TRUE(sheet.isSingleMode());
  EXPECT_EQ(sheet.titleLabel()->text(), QStringLiteral("File Checksum"));
  EXPECT_EQ(sheet.height(), 440);
  EXPECT_EQ(sheet.resultTable()->height(), 52);
  EXPECT_EQ(sheet.copyAllBtn(), nullptr);
  EXPECT_EQ(sheet.resultTable()->horizontalHeaderItem(1)->text(), QStringLiteral("SHA-256"));
  ASSERT_TRUE(test::waitUntil([&] { return allDone(sheet); }));
  const QString sha256 = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(checksumCell(sheet, 0), sha256);
  EXPECT_TRUE(sheet.copyHashBtn()->isEnabled());
  QTest::mouseClick(sheet.copyHashBtn(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), sha256);

  struct Case {
    QString pasted;
    bool shown;
    bool match;
  };
  const Case cases[] = {
      {QStringLiteral("   "), false, false},
      {QStringLiteral("  ") + sha256.toUpper() + QStringLiteral("\n"), true, true},
      {sha256.left(10) + QLatin1Char(' ') + sha256.mid(10), true, false},
      {QStringLiteral("sha256:") + sha256, true, false},
  };
  for (const Case& c : cases) {
    sheet.verifyResultLabel()->hide();
    sheet.verifyField()->setText(c.pasted);
    QTest::mouseClick(sheet.verifyBtn(), Qt::LeftButton);
    EXPECT_EQ(sheet.verifyResultLabel()->isVisible(), c.shown) << c.pasted.toStdString();
    if (c.shown) {
      EXPECT_EQ(sheet.verifyResultLabel()->text(),
                c.match ? QStringLiteral("Checksums match \u2014 file is intact")
                        : QStringLiteral("Checksums do NOT match \u2014 file may be corrupted or tampered"));
    }
  }

  // Another algorithm: the column is retitled, the verdict hidden, the row recomputed.
  QTest::mouseClick(sheet.algorithmControl()->button(0), Qt::LeftButton);
  EXPECT_EQ(sheet.algorithm(), ChecksumAlgorithm::md5);
  EXPECT_EQ(sheet.resultTable()->horizontalHeaderItem(1)->text(), QStringLiteral("MD5"));
  EXPECT_FALSE(sheet.verifyResultLabel()->isVisible());
  ASSERT_TRUE(test::waitUntil([&] { return allDone(sheet); }));
  EXPECT_EQ(checksumCell(sheet, 0), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(ChecksumViewController, ListModeRowsButtonsAndExport) {
  const FileItemList items = {fileItem(QStringLiteral("a,b.txt"), "abc"),
                              FileItem::fromLocalURL(Url::fromLocalFile(test::privateHome())),  // a folder: no row
                              fileItem(QStringLiteral("say \"hi\".txt"), "")};
  ChecksumViewController sheet(items);
  sheet.show();
  ASSERT_EQ(sheet.files().size(), 2u);
  EXPECT_FALSE(sheet.isSingleMode());
  EXPECT_EQ(sheet.titleLabel()->text(), QStringLiteral("File Checksum  (2 files)"));
  EXPECT_EQ(sheet.height(), 460);
  EXPECT_EQ(sheet.verifyField(), nullptr);
  // Before the first result: dashes, and nothing to copy or export yet.
  EXPECT_EQ(checksumCell(sheet, 1), QStringLiteral("\u2014"));
  EXPECT_FALSE(sheet.copyAllBtn()->isEnabled());
  EXPECT_FALSE(sheet.exportCSVBtn()->isEnabled());
  EXPECT_TRUE(sheet.copySelectedBtn()->isEnabled());
  ASSERT_TRUE(test::waitUntil([&] { return allDone(sheet); }));
  EXPECT_TRUE(sheet.copyAllBtn()->isEnabled());
  EXPECT_TRUE(sheet.exportCSVBtn()->isEnabled());

  QTest::mouseClick(sheet.copyAllBtn(), Qt::LeftButton);
  const QString emptySha = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const QString abcSha = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("a,b.txt  ") + abcSha + QStringLiteral("\nsay \"hi\".txt  ") + emptySha);
  sheet.resultTable()->selectRow(1);
  QTest::mouseClick(sheet.copySelectedBtn(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), emptySha);

  const QString csv = test::privateHome() + QStringLiteral("/checksums.csv");
  sheet.chooseCsvPath = [&](QWidget*) { return csv; };
  QTest::mouseClick(sheet.exportCSVBtn(), Qt::LeftButton);
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Filename,Algorithm,Checksum\n\"a,b.txt\",SHA-256,") +
                                                   abcSha + QStringLiteral("\n\"say \"\"hi\"\".txt\",SHA-256,") +
                                                   emptySha + QStringLiteral("\n"));

  // An export that cannot be written is told.
  Alert::clearShownForTesting();
  Alert::setTestResponder([](Alert&) { return 0; });
  sheet.chooseCsvPath = [&](QWidget*) { return test::privateHome() + QStringLiteral("/missing/dir/x.csv"); };
  QTest::mouseClick(sheet.exportCSVBtn(), Qt::LeftButton);
  Alert::setTestResponder({});
  ASSERT_TRUE(Alert::lastShownForTesting().has_value());
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, QStringLiteral("Export Failed"));
}

TEST(ChecksumViewController, AFailedFileShowsItsErrorAndKeepsExportOff) {
  const FileItemPtr good = fileItem(QStringLiteral("good.txt"), "x");
  const FileItemPtr bad = fileItem(QStringLiteral("bad.txt"), "y");
  QFile::remove(bad->url.path());
  ChecksumViewController sheet({good, bad});
  ASSERT_TRUE(test::waitUntil([&] {
    return sheet.result(1).state == ChecksumViewController::State::failed &&
           sheet.result(0).state == ChecksumViewController::State::done;
  }));
  EXPECT_TRUE(checksumCell(sheet, 1).startsWith(QStringLiteral("Error: ")));
  EXPECT_FALSE(sheet.copyAllBtn()->isEnabled());
  EXPECT_FALSE(sheet.exportCSVBtn()->isEnabled());
}

// Return in the field of an expected checksum verifies it and keeps the sheet open, also when typed
// before the file's checksum is there; with nothing typed Return is Done's.
TEST(ChecksumViewController, ReturnVerifiesWhatWasTypedAndOtherwiseCloses) {
  const QString sha256 = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  struct Case {
    const char* name;
    QString typed;
    bool beforeTheChecksum;
    bool staysOpen;
    QString verdict;
  };
  const Case cases[] = {
      {"a match", sha256, false, true, QStringLiteral("Checksums match \u2014 file is intact")},
      {"no match", sha256.left(63) + QLatin1Char('0'), false, true,
       QStringLiteral("Checksums do NOT match \u2014 file may be corrupted or tampered")},
      {"typed before the checksum", sha256, true, true, QStringLiteral("Checksums match \u2014 file is intact")},
      {"nothing typed", QString(), false, false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChecksumViewController sheet({fileItem(QStringLiteral("abc.txt"), "abc")});
    sheet.show();
    if (!c.beforeTheChecksum) {
      ASSERT_TRUE(test::waitUntil([&] { return allDone(sheet); }));
    }
    sheet.verifyField()->setFocus();
    QTest::keyClicks(sheet.verifyField(), c.typed);
    QTest::keyClick(sheet.verifyField(), Qt::Key_Return);
    EXPECT_EQ(sheet.isVisible(), c.staysOpen);
    if (!c.staysOpen) continue;
    ASSERT_TRUE(test::waitUntil([&] { return sheet.verifyResultLabel()->isVisible(); }));
    EXPECT_EQ(sheet.verifyResultLabel()->text(), c.verdict);
  }
}

TEST(ChecksumViewController, DoneStopsTheRun) {
  FileItemList many;
  for (int i = 0; i < 30; ++i)
    many.push_back(fileItem(QString::number(i), QByteArray(100000, static_cast<char>('a' + i % 26))));
  auto* sheet = new ChecksumViewController(many);
  sheet->show();
  QPointer<ChecksumRun> run = sheet->currentRun();
  ASSERT_TRUE(run);
  QTest::mouseClick(sheet->doneBtn(), Qt::LeftButton);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_TRUE(!run || run->isCancelled());
  delete sheet;
  ASSERT_TRUE(waitForBackgroundWork(10000));
  QCoreApplication::processEvents();
}

// A big file is read for a long while: its row still reads "Computing…" and fills from the left as
// the file is read, then shows the digest on a plain background.
TEST(ChecksumViewController, ABigFileShowsHowFarItHasBeenRead) {
  const QString path = test::privateHome() + QStringLiteral("/sums/big.bin");
  QDir().mkpath(test::privateHome() + QStringLiteral("/sums"));
  {
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(256LL * 1024 * 1024));  // sparse: no disk needed, still 256 MiB to read
  }
  ChecksumViewController sheet({FileItem::fromLocalURL(Url::fromLocalFile(path))});
  sheet.show();
  ASSERT_NE(sheet.currentRun(), nullptr);
  struct Seen {
    double progress;
    QString text;
    bool filled;
  };
  std::vector<Seen> seen;
  // Connected after the sheet's own handler, so it reads the row as the user then sees it.
  QObject::connect(sheet.currentRun(), &ChecksumRun::fileProgressed, &sheet, [&](int row, double) {
    const QTableWidgetItem* cell = sheet.resultTable()->item(row, 1);
    seen.push_back({sheet.result(row).progress, cell->text(), cell->background().gradient() != nullptr});
  });
  ASSERT_TRUE(test::waitUntil([&] { return allDone(sheet); }, 30000));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_LE(seen.size(), 100u) << "at most one update per hundredth";
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].text, QStringLiteral("Computing\u2026"));
    EXPECT_TRUE(seen[i].filled);
    EXPECT_GT(seen[i].progress, 0.0);
    EXPECT_LE(seen[i].progress, 1.0);
    if (i > 0) {
      EXPECT_GT(seen[i].progress, seen[i - 1].progress);
    }
  }
  EXPECT_LT(seen.front().progress, 1.0);
  EXPECT_EQ(sheet.resultTable()->item(0, 1)->background().style(), Qt::NoBrush);
  EXPECT_EQ(checksumCell(sheet, 0).size(), 64);
}

// From the table, Tab goes on to the controls under it in both modes; the verify field is named by
// the line above it for a screen reader.
TEST(ChecksumViewController, TabLeavesTheTableForTheControlsBelowIt) {
  const FileItemPtr a = fileItem(QStringLiteral("tab-a.txt"), "a");
  const FileItemPtr b = fileItem(QStringLiteral("tab-b.txt"), "b");
  struct Case {
    FileItemList files;
    std::function<QWidget*(const ChecksumViewController&)> next;
  };
  const Case cases[] = {
      {{a}, [](const ChecksumViewController& sheet) { return sheet.verifyField(); }},
      {{a, b}, [](const ChecksumViewController& sheet) { return sheet.copySelectedBtn(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.size());
    ChecksumViewController sheet(c.files);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    ASSERT_TRUE(test::waitUntil([&] { return allDone(sheet); }));
    sheet.resultTable()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == sheet.resultTable(); }));
    QTest::keyClick(sheet.resultTable(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), c.next(sheet));
    if (sheet.isSingleMode()) {
      QAccessibleInterface* field = QAccessible::queryAccessibleInterface(sheet.verifyField());
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("Paste an expected checksum to compare:"));
    }
  }
}

// The verdict of a verification, green or red, and a failed file's error read at 4.5:1 on their
// backgrounds, light and dark (the bright green read at 1.9:1 on a light window).
TEST(ChecksumViewController, TheVerdictsAndAnErrorReadLightAndDark) {
  const QPalette before = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
  const QString sha256 = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  for (const test::ThemeLook& look : test::lightAndDarkLooks()) {
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.palette);
    {
      ChecksumViewController sheet({fileItem(QStringLiteral("abc.txt"), "abc")});
      sheet.show();
      ASSERT_TRUE(test::waitUntil([&] { return allDone(sheet); }));
      for (const QString& pasted : {sha256, QString(64, QLatin1Char('0'))}) {
        sheet.verifyField()->setText(pasted);
        QTest::mouseClick(sheet.verifyBtn(), Qt::LeftButton);
        ASSERT_TRUE(sheet.verifyResultLabel()->isVisible());
        SCOPED_TRACE(sheet.verifyResultLabel()->text().toStdString());
        EXPECT_GE(test::drawnTextContrast(sheet.verifyResultLabel()), 4.5);
      }
    }
    const FileItemPtr gone = fileItem(QStringLiteral("gone.txt"), "y");
    QFile::remove(gone->url.path());
    ChecksumViewController sheet({fileItem(QStringLiteral("here.txt"), "x"), gone});
    ASSERT_TRUE(test::waitUntil([&] { return sheet.result(1).state == ChecksumViewController::State::failed; }));
    QTableWidgetItem* error = sheet.resultTable()->item(1, 1);
    error->setFont(test::largeFont(error->font()));
    const QImage drawn = test::drawnCell(sheet.resultTable(), sheet.resultTable()->model()->index(1, 1), {900, 60});
    EXPECT_GE(test::drawnContrast(drawn, drawn.rect()), 4.5);
  }
}
