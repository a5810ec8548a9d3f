/*
 * Tests the question asked before a special folder is renamed, moved or deleted, and the list of
 * folders that it is based on. The fixture gives each test its own home and a scripted answer to
 * alerts, so confirmSpecialFolderAction runs without a window and its wording can be read back
 * from the alert record. One test removes the script and drives the real dialog with a key press.
 * The folder list is kept after its first lookup, so the home and any user-dirs.dirs must be in
 * place before the first call that needs it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include "navigation/SpecialFolderGuard.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace Qt::StringLiterals;

namespace {

// A home with the six well-known folders, looked up afresh; alerts are answered by `answer` and
// recorded instead of shown.
class SpecialFolderGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = test::privateHome();
    for (const char* name : {"Desktop", "Documents", "Downloads", "Videos", "Music", "Pictures"})
      QDir(home).mkpath(QString::fromLatin1(name));
    // Drops a list cached by an earlier test, which would still point into that test's home.
    resetSpecialFolderURLsForTesting();
    Alert::clearShownForTesting();
    // Reads `answer` when an alert comes up, not here, so a test can change it at any time after
    // SetUp.
    Alert::setTestResponder([this](Alert&) -> std::optional<int> { return answer; });
  }
  void TearDown() override {
    // The responder holds `this`, so it must go before the fixture is destroyed.
    Alert::setTestResponder({});
    resetSpecialFolderURLsForTesting();
  }
  Url at(const QString& relative) const { return Url::fromLocalFile(home + u'/' + relative); }
  // Joined into one string, so order counts and a mismatch prints as readable text; only the path
  // of each URL is compared.
  static std::string paths(const QList<Url>& urls) {
    QStringList out;
    for (const Url& url : urls) out << url.path();
    return out.join(u'\n').toStdString();
  }
  void writeUserDirs(const QByteArray& lines) const {
    test::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/user-dirs.dirs"_s, lines);
  }

  QString home;
  // Index of the button pressed: 0 is Continue, 1 is Cancel, and nullopt means closed without a
  // choice.
  std::optional<int> answer = 0;
};

TEST_F(SpecialFolderGuardTest, ListsTheUserFoldersInOrderWithoutTheHome) {
  // Qt reads user-dirs.dirs only outside its test mode; the home and config folder are private here.
  QStandardPaths::setTestModeEnabled(false);
  // Runs on every way out of the test body, so later tests get test mode back.
  const auto restore = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
  // The Music directory pointed at the home folder is how users switch one off; it is not listed.
  writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_MUSIC_DIR=\"$HOME/\"\n");
  QDir(home).mkpath(u"Papers"_s);
  // Five of the six remain: Papers takes the place of Documents, and Music is missing although
  // SetUp created its directory.
  const QList<Url> expected{at(u"Desktop"_s), at(u"Papers"_s), at(u"Downloads"_s), at(u"Videos"_s), at(u"Pictures"_s)};
  EXPECT_EQ(paths(specialFolderURLs()), paths(expected));

  // Looked up once: a later change is seen at the next start only.
  writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Other\"\n");
  EXPECT_EQ(paths(specialFolderURLs()), paths(expected));
}

TEST_F(SpecialFolderGuardTest, AsksOnlyAboutTheFoldersThemselves) {
  ASSERT_TRUE(QFile::link(home + u"/Desktop"_s, home + u"/desk-link"_s));
  test::writeFile(home + u"/Documents/report.txt"_s, "x");
  struct Case {
    const char* what;
    QList<Url> urls;
    QString action;
    QString message;  // empty: no question
    QString informative;
  };
  // Title and pronoun follow the number of matches, not of URLs passed: report.txt with Pictures
  // is one match, hence "folder" and "it". In the dotted path, ".." cancels Music and leaves
  // Desktop.
  const Case cases[] = {
      {"one folder",
       {at(u"Documents"_s)},
       u"rename"_s,
       u"Modify special folder?"_s,
       u"\"Documents\" is a special folder. Are you sure you want to rename it?"_s},
      {"two folders, the plural title and 'them'",
       {at(u"Desktop"_s), at(u"Downloads"_s)},
       u"move"_s,
       u"Modify special folders?"_s,
       u"\"Desktop, Downloads\" is a special folder. Are you sure you want to move them?"_s},
      {"only the matches are named",
       {at(u"Documents/report.txt"_s), at(u"Pictures"_s)},
       u"delete"_s,
       u"Modify special folder?"_s,
       u"\"Pictures\" is a special folder. Are you sure you want to delete it?"_s},
      {"through a symbolic link, named as passed",
       {at(u"desk-link"_s)},
       u"delete"_s,
       u"Modify special folder?"_s,
       u"\"desk-link\" is a special folder. Are you sure you want to delete it?"_s},
      {"with . and .. components",
       {Url::fromLocalFile(home + u"/Music/./../Desktop/"_s)},
       u"rename"_s,
       u"Modify special folder?"_s,
       u"\"Desktop\" is a special folder. Are you sure you want to rename it?"_s},
      {"an item inside a special folder", {at(u"Documents/report.txt"_s)}, u"delete"_s, {}, {}},
      {"the home folder itself", {Url::fromLocalFile(home)}, u"delete"_s, {}, {}},
      {"a folder of the same name elsewhere", {Url::fromLocalFile(home + u"/Documents/Desktop"_s)}, u"move"_s, {}, {}},
      {"a server folder", {Url::make(u"sftp"_s, u"host"_s, home + u"/Desktop"_s)}, u"delete"_s, {}, {}},
      {"nothing", {}, u"delete"_s, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Alert::clearShownForTesting();
    // True in both kinds of case: either nothing is asked, or the default answer 0 continues. The
    // alert record below tells them apart.
    EXPECT_TRUE(confirmSpecialFolderAction(c.urls, c.action));
    if (c.message.isEmpty()) {
      EXPECT_TRUE(Alert::shownForTesting().empty());
      continue;
    }
    // Has to be an ASSERT, since front() on an empty record would be undefined.
    ASSERT_EQ(Alert::shownForTesting().size(), 1u);
    const Alert::Record shown = Alert::shownForTesting().front();
    EXPECT_EQ(shown.messageText, c.message);
    EXPECT_EQ(shown.informativeText, c.informative);
    EXPECT_EQ(shown.style, Alert::Style::Warning);
    EXPECT_EQ(shown.buttons, (QStringList{u"Continue"_s, u"Cancel"_s}));
  }
}

TEST_F(SpecialFolderGuardTest, CancelOrClosingTheQuestionStopsTheAction) {
  const struct {
    std::optional<int> answer;
    bool goOn;
  } cases[] = {{0, true}, {1, false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    answer = c.answer;
    EXPECT_EQ(confirmSpecialFolderAction({at(u"Desktop"_s)}, u"rename"_s), c.goOn) << c.answer.value_or(-1);
  }
}

TEST_F(SpecialFolderGuardTest, EscapeOnTheRealQuestionCancels) {
  // With no responder the alert opens for real and blocks the call below, so the key press has to
  // come from a timer started beforehand.
  Alert::setTestResponder({});
  bool pressed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Ticks before the dialog is up find no modal widget and do nothing; `pressed` limits it to
    // one Escape.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && !pressed) {
      pressed = true;
      QTest::keyClick(modal, Qt::Key_Escape);
    }
  });
  poll.start(10);
  EXPECT_FALSE(confirmSpecialFolderAction({at(u"Downloads"_s)}, u"delete"_s));
  // Proves that a dialog really appeared, as a false result alone would not.
  EXPECT_TRUE(pressed);
}

TEST_F(SpecialFolderGuardTest, TheSettingTurnsTheQuestionOffOnlyWhenStoredFalse) {
  auto& defaults = UserDefaults::standard();
  answer = 1;  // a question, if asked, is cancelled
  defaults.setBool(u"SpecialFolderWarningsEnabled"_s, false);
  EXPECT_TRUE(confirmSpecialFolderAction({at(u"Documents"_s)}, u"delete"_s));
  EXPECT_TRUE(Alert::shownForTesting().empty());

  // Read on each call; a value of another type leaves the question on.
  defaults.setString(u"SpecialFolderWarningsEnabled"_s, u"false"_s);
  EXPECT_FALSE(confirmSpecialFolderAction({at(u"Documents"_s)}, u"delete"_s));
  defaults.setBool(u"SpecialFolderWarningsEnabled"_s, true);
  EXPECT_FALSE(confirmSpecialFolderAction({at(u"Documents"_s)}, u"delete"_s));
  // The record was not cleared in between: none for the stored false, one for the string, one for
  // true.
  EXPECT_EQ(Alert::shownForTesting().size(), 2u);
}

}  // namespace
