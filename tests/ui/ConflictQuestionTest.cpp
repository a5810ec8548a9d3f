// The one "File already exists" question of copy and move runs, in its two forms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QWidget>

#include "files/model/FileItem.h"
#include "files/operations/FileOperationManager.h"
#include "platform/ByteCountFormatter.h"
#include "platform/widgets/Alert.h"
#include "support/TestSupport.h"
#include "ui/ConflictQuestion.h"

namespace korvale {
namespace {

using Form = ConflictQuestion::Form;
using R = ConflictResolution;

struct Responder {
  Responder(std::optional<int> button, bool tick) {
    Alert::clearShownForTesting();
    Alert::setTestResponder([button, tick](Alert& alert) -> std::optional<int> {
      if (tick) alert.setChecked(true);
      return button.value_or(-1);
    });
  }
  ~Responder() { Alert::setTestResponder({}); }
};

TEST(ConflictQuestion, EachFormAsksItsOwnWordsAndAnswersByTheButton) {
  struct Case {
    Form form;
    int button;  // -1: closed without a button
    bool tick;
    R resolution;
    bool applyToAll;
  };
  const Case cases[] = {
      {Form::shownFolder, 0, true, R::keepBoth, true}, {Form::shownFolder, 1, false, R::skip, false},
      {Form::shownFolder, 2, true, R::replace, true},  {Form::shownFolder, 3, true, R::cancelOperation, false},
      {Form::shownFolder, -1, false, R::skip, false},  {Form::folderRow, 0, false, R::keepBoth, false},
      {Form::folderRow, 1, true, R::skip, true},       {Form::folderRow, 2, false, R::replace, false},
      {Form::folderRow, -1, true, R::skip, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << int(c.form) << " button " << c.button << " tick " << c.tick);
    Responder responder(c.button, c.tick);
    const ConflictAnswer answer = ConflictQuestion::ask(QStringLiteral("a.txt"), c.form, nullptr);
    EXPECT_EQ(answer.resolution, c.resolution);
    EXPECT_EQ(answer.applyToAll, c.applyToAll);
    ASSERT_EQ(Alert::shownForTesting().size(), 1u);
    const Alert::Record& asked = Alert::shownForTesting().front();
    EXPECT_EQ(asked.messageText, QStringLiteral("File already exists"));
    EXPECT_EQ(asked.iconSymbol, QStringLiteral("doc.on.doc.fill"));
    EXPECT_EQ(asked.checkBoxTitle, QStringLiteral("Apply to all"));
    if (c.form == Form::shownFolder) {
      EXPECT_EQ(asked.informativeText,
                QStringLiteral("An item named \"a.txt\" already exists. Do you want to replace it?"));
      EXPECT_EQ(asked.buttons, (QStringList{"Keep Both", "Skip", "Replace", "Cancel Operation"}));
    } else {
      EXPECT_EQ(asked.informativeText,
                QStringLiteral("An item named \"a.txt\" already exists in this location. Do you want to replace it?"));
      EXPECT_EQ(asked.buttons, (QStringList{"Keep Both", "Skip", "Replace"}));
    }
  }
}

TEST(ConflictQuestion, ARunAsksOverItsAnchorAndSkipsOnceTheAnchorIsGone) {
  const QString home = test::privateHome();
  for (const bool anchorGone : {false, true}) {
    SCOPED_TRACE(anchorGone ? "anchor gone" : "anchor shown");
    const QString source = test::writeFile(home + "/src/a.txt", "new");
    const QString target = home + (anchorGone ? "/gone" : "/shown");
    test::writeFile(target + "/a.txt", "old");
    Responder responder(2, false);  // Replace
    auto* anchor = new QWidget;
    const JobPtr job = FileOperationManager::shared().startOperation(
        {Url::fromLocalFile(source)}, Url::fromLocalFile(target), FileOperationManager::OperationType::copy, nullptr);
    ConflictQuestion::answerConflicts(job, Form::folderRow, anchor);
    // The conflict reaches the main thread only through the event loop, after this.
    if (anchorGone) delete anchor;
    ASSERT_TRUE(test::waitUntil([&] { return job->isFinished(); }));
    QFile file(target + "/a.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), anchorGone ? QByteArray("old") : QByteArray("new"));
    EXPECT_EQ(Alert::shownForTesting().size(), anchorGone ? 0u : 1u);
    if (!anchorGone) delete anchor;
  }
}

// Sets a file's modification time, in seconds since 1970.
void setModified(const QString& path, qint64 seconds) {
  const struct utimbuf times { static_cast<time_t>(seconds), static_cast<time_t>(seconds) };
  ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

QString shownDate(qint64 seconds) {
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime(), QLocale::ShortFormat);
}

// A red picture; `oneBit`: two colours, one bit a pixel, as image tools write a plain colour.
QByteArray redPicture(int width, int height, bool oneBit = false) {
  QImage image(width, height, oneBit ? QImage::Format_Mono : QImage::Format_RGB32);
  if (oneBit) {
    image.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    image.fill(0);
  } else {
    image.fill(Qt::red);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// What the question showed of its two items: their facts, and the colour in the middle of each
// side's picture.
struct ShownItems {
  QString existing, incoming;
  QColor existingPicture, incomingPicture;

  void listen() {
    Alert::clearShownForTesting();
    Alert::setTestResponder([this](Alert& alert) -> std::optional<int> {
      QWidget* view = alert.accessoryWidget();
      if (!view) return 1;
      existing = view->findChild<QLabel*>("conflictExistingFacts")->text();
      incoming = view->findChild<QLabel*>("conflictIncomingFacts")->text();
      const auto middle = [view](const char* name) {
        const QImage image = view->findChild<QLabel*>(name)->pixmap().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
      };
      existingPicture = middle("conflictExistingPicture");
      incomingPicture = middle("conflictIncomingPicture");
      return 1;  // Skip
    });
  }
  ~ShownItems() { Alert::setTestResponder({}); }
};

// Replace is an informed choice: the question of a copy shows the file already there and the one
// arriving, each with its size and date, and a picture's thumbnail. A run asks through its job, as
// the copy engine does on the disk.
TEST(ConflictQuestion, ACopyShowsBothItemsWithTheirSizesAndDates) {
  const QString home = test::privateHome() + "/both";
  struct Case {
    const char* name;
    QByteArray incoming, existing;
    bool existingIsFolder;
    QString expectedIncoming, expectedExisting;
    bool incomingThumbnail;
  };
  const qint64 older = 1'600'000'000;
  const qint64 newer = 1'700'000'000;
  const QByteArray picture = redPicture(120, 60);
  const QByteArray oneBit = redPicture(400, 300, true);
  const Case cases[] = {
      {"notes.txt", QByteArray(2500, 'n'), QByteArray(83, 'o'), false, "2.5 KB, modified " + shownDate(newer),
       "83 bytes, modified " + shownDate(older), false},
      {"photo.png", picture, QByteArray(5, 'x'), false,
       ByteCountFormatter::fileSize(picture.size()) + ", modified " + shownDate(newer),
       "5 bytes, modified " + shownDate(older), true},
      {"plain.png", oneBit, QByteArray(5, 'x'), false,
       ByteCountFormatter::fileSize(oneBit.size()) + ", modified " + shownDate(newer),
       "5 bytes, modified " + shownDate(older), true},
      {"Reports",
       QByteArray(7, 'r'),
       {},
       true,
       "7 bytes, modified " + shownDate(newer),
       "Folder, modified " + shownDate(older),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = test::writeFile(home + "/from/" + c.name, c.incoming);
    setModified(source, newer);
    const QString target = home + "/to/" + c.name;
    if (c.existingIsFolder)
      QDir().mkpath(target);
    else
      test::writeFile(target, c.existing);
    setModified(target, older);
    ShownItems shown;
    shown.listen();
    QWidget anchor;
    const JobPtr job =
        FileOperationManager::shared().startOperation({Url::fromLocalFile(source)}, Url::fromLocalFile(home + "/to"),
                                                      FileOperationManager::OperationType::copy, nullptr);
    ConflictQuestion::answerConflicts(job, Form::shownFolder, &anchor);
    ASSERT_TRUE(test::waitUntil([&] { return job->isFinished(); }));
    ASSERT_EQ(Alert::shownForTesting().size(), 1u);
    EXPECT_EQ(shown.incoming, c.expectedIncoming);
    EXPECT_EQ(shown.existing, c.expectedExisting);
    EXPECT_EQ(shown.incomingPicture == QColor(Qt::red), c.incomingThumbnail);
    EXPECT_NE(shown.existingPicture, QColor(Qt::red));
  }
}

// A side the asker knows nothing of (a server entry known by its address alone) says so instead of
// showing an empty line; an item known by its listing shows what the listing gave.
TEST(ConflictQuestion, WhatIsNotKnownOfAnItemIsSaid) {
  ShownItems shown;
  shown.listen();
  const FileItemPtr listed = FileItem::make(Url::parse("sftp://host/srv/a.txt"), "a.txt", false, std::nullopt, "Text",
                                            qint64(1200), std::nullopt, std::nullopt);
  ConflictQuestion::ask("a.txt", Form::shownFolder, nullptr, {ConflictItem{}, ConflictItem::ofFileItem(*listed)});
  EXPECT_EQ(shown.incoming, "Size and date not known");
  EXPECT_EQ(shown.existing, "1.2 KB");
  // Without anything known of either, the question is the plain one.
  Alert::clearShownForTesting();
  ConflictQuestion::ask("a.txt", Form::shownFolder, nullptr);
  ASSERT_EQ(Alert::shownForTesting().size(), 1u);
}

}  // namespace
}  // namespace korvale
