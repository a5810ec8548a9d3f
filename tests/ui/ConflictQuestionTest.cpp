// The one "File already exists" question of copy and move runs, in its two forms.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QWidget>

#include "files/operations/FileOperationManager.h"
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

}  // namespace
}  // namespace korvale
