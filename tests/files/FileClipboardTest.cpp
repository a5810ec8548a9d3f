/*
 * Round-trips file lists through the system clipboard and checks that a read reports a cut only
 * while the cut mark matches the URLs beside it; the steps share that one clipboard, so each
 * replaces what the last one left.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "files/operations/FileClipboard.h"

using namespace korvale;

TEST(FileClipboard, CutMarkHoldsOnlyForTheUrlsItWasWrittenWith) {
  FileClipboard::write({Url::fromLocalFile("/tmp/a b.txt"), Url::fromLocalFile("/tmp/c")}, true);
  FileClipboard::Contents contents = FileClipboard::read();
  // Stops the test here on a wrong count, since indexing an empty list below would be undefined.
  ASSERT_EQ(contents.urls.size(), 2u);
  EXPECT_EQ(contents.urls[0].path(), QStringLiteral("/tmp/a b.txt"));
  EXPECT_TRUE(contents.cut);

  FileClipboard::write({Url::fromLocalFile("/tmp/a b.txt")}, false);
  EXPECT_FALSE(FileClipboard::read().cut);

  // Another program's clipboard that kept our mark beside other files is a copy, not a move.
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile("/tmp/other")});
  data->setData(FileClipboard::cutMarkerType, QUrl::fromLocalFile("/tmp/a b.txt").toEncoded() + '\n');
  // The clipboard takes ownership of data, so the test never deletes it.
  QGuiApplication::clipboard()->setMimeData(data);
  contents = FileClipboard::read();
  ASSERT_EQ(contents.urls.size(), 1u);
  EXPECT_FALSE(contents.cut);

  QGuiApplication::clipboard()->setText("just text");
  EXPECT_TRUE(FileClipboard::read().urls.empty());
}
