// One file or folder reads one size wherever the window shows it: the Size column, the status line's
// selection, Quick Look's Size cell and the Space Lens chart all count bytes of content, never the
// blocks a file occupies on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "app/MainSplitViewController.h"
#include "browser/DetailItemModel.h"
#include "browser/DetailViewController.h"
#include "platform/ByteCountFormatter.h"
#include "support/TestSupport.h"
#include "tools/QuicklookViewController.h"
#include "tools/SpaceLensView.h"
#include "ui/ElidedLabel.h"

using namespace korvale;
using namespace korvale::test;

namespace {

qint64 allocatedBytes(const QString& path) {
  QByteArray out;
  run(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("--block-size=1"), path}, &out);
  return out.left(out.indexOf('\t')).toLongLong();
}

// What `find` says the files beneath a folder hold, every name counted, no link followed.
qint64 contentBytes(const QString& path) {
  QByteArray out;
  run(QStringLiteral("find"),
      {path, QStringLiteral("!"), QStringLiteral("-type"), QStringLiteral("d"), QStringLiteral("-printf"),
       QStringLiteral("%s\\n")},
      &out);
  qint64 sum = 0;
  for (const QByteArray& line : out.split('\n')) sum += line.toLongLong();
  return sum;
}

}  // namespace

TEST(ShownSizes, OneFolderReadsOneSizeInEveryCorner) {
  // A sparse file (long, hardly on disk) and many tiny files (short, a block each on disk): the
  // content and the disk usage of this folder differ by far.
  const QString parent = privateHome() + QStringLiteral("/sizes");
  const QString project = parent + QStringLiteral("/project");
  writeFile(project + QStringLiteral("/sparse.img"), QByteArray(3000, 's'));
  ASSERT_EQ(::truncate(QFile::encodeName(project + QStringLiteral("/sparse.img")).constData(), 2'500'000), 0);
  writeFile(project + QStringLiteral("/notes.txt"), QByteArray(1234, 'n'));
  for (int i = 0; i < 40; ++i) writeFile(project + QStringLiteral("/many/f%1").arg(i), QByteArray(10, 'm'));
  const qint64 content = contentBytes(project);
  ASSERT_EQ(content, 2'500'000 + 1234 + 400);
  ASSERT_GT(std::abs(allocatedBytes(project) - content), content / 10) << "the fixture shows no difference";

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* split = new MainSplitViewController;
  layout->addWidget(split);
  window.resize(1100, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(split->toggleQuicklook());
  DetailViewController* pane = split->leftDetailVC();
  QuicklookViewController* quicklook = split->quicklookVC();

  struct Case {
    QString shownFolder;
    QString name;
    qint64 bytes;
    bool isFolder;
  };
  const Case cases[] = {
      {project, QStringLiteral("sparse.img"), 2'500'000, false},
      {project, QStringLiteral("notes.txt"), 1234, false},
      {project, QStringLiteral("many"), 400, true},
      {parent, QStringLiteral("project"), content, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QString text = ByteCountFormatter::fileSize(c.bytes);
    pane->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(c.shownFolder)), false);
    ASSERT_TRUE(waitUntil([&] {
      for (const FileItemPtr& item : pane->items())
        if (item->name == c.name) return true;
      return false;
    }));
    pane->selectItemAtPath(Url::fromLocalFile(c.shownFolder + QLatin1Char('/') + c.name));

    // The Size column: a file's content; a folder's row shows none of its own.
    const QModelIndexList rows =
        pane->view()->outlineView()->selectionModel()->selectedRows(DetailItemModel::SizeColumn);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().data().toString(), c.isFolder ? QStringLiteral("\u2013") : text);

    // The status line's selection.
    EXPECT_TRUE(waitUntil([&] { return pane->statusBar()->text() == QStringLiteral("1 selected (") + text + u')'; }))
        << pane->statusBar()->text().toStdString();

    // Quick Look's Size cell, and for a folder its Space Lens chart's total.
    ASSERT_TRUE(waitUntil([&] { return quicklook->item() && quicklook->item()->name == c.name; }));
    EXPECT_TRUE(waitUntil([&] { return quicklook->valueLabel(1)->text() == text; }))
        << quicklook->valueLabel(1)->text().toStdString();
    if (c.isFolder) {
      ASSERT_TRUE(waitUntil([&] { return quicklook->spaceLensView() != nullptr; }));
      EXPECT_EQ(quicklook->spaceLensView()->totalLabel()->text(), text);
    }
  }
}
