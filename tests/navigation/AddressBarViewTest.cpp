#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "files/model/FileItem.h"
#include "files/seams/CloudTypes.h"
#include "navigation/AddressBarView.h"
#include "navigation/PathButton.h"
#include "platform/Trash.h"
#include "platform/widgets/Alert.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace Qt::StringLiterals;

namespace {

int separatorCount(const AddressBarView& bar) {
  int n = 0;
  for (const QLabel* label : bar.findChildren<QLabel*>())
    if (label->text() == u"\u203A"_s && !label->isHidden()) ++n;
  return n;
}

// A window with the bar and, beside it, another button, active so that the field can take the focus.
struct Window {
  Window() {
    auto* column = new QVBoxLayout(&window);
    bar = new AddressBarView;
    other = new QPushButton(u"Other"_s);
    list = new QListWidget;
    column->addWidget(bar);
    column->addWidget(other);
    column->addWidget(list);
    column->addStretch(1);
    window.resize(500, 200);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
  }
  // Clicks as the user does: through the window, to whatever widget lies under the point.
  void click(QWidget* widget, QPoint at) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, widget->mapTo(&window, at));
  }
  // Clicks the bar where no segment is (on its folder icon) and waits for the focused field.
  void startEditing() {
    click(bar, QPoint(10, bar->height() / 2));
    ASSERT_TRUE(bar->isEditing());
    ASSERT_TRUE(test::waitUntil([&] { return bar->editor()->hasFocus(); }, 2000));
  }
  void type(const QString& text) {
    bar->editor()->clear();
    QTest::keyClicks(bar->editor(), text);
  }
  QWidget window;
  AddressBarView* bar = nullptr;
  QPushButton* other = nullptr;
  // Stands for a pane's list: after the button in the window's Tab order.
  QListWidget* list = nullptr;
};

}  // namespace

TEST(AddressBarView, SegmentsFollowTheLocation) {
  AddressBarView bar;
  bar.resize(600, 28);
  bar.show();
  const Url cloudFolder = Url::make(u"gdrive"_s, u"Acct7"_s, u"/id1|My Files"_s);
  const QString trash = QFile::decodeName(Trash::homeTrashPath()) + u"/files"_s;
  ASSERT_TRUE(QDir().mkpath(trash));
  struct Case {
    const char* what;
    std::optional<Url> url;
    QStringList titles;
    QList<std::optional<Url>> targets;
    int separators;
    QString pathString;
  };
  const Case cases[] = {
      {"a local folder",
       Url::fromLocalFile(u"/usr/share/doc"_s),
       {u"usr"_s, u"share"_s, u"doc"_s},
       {Url::fromLocalFile(u"/usr"_s), Url::fromLocalFile(u"/usr/share"_s), Url::fromLocalFile(u"/usr/share/doc"_s)},
       2,
       u"/usr/share/doc"_s},
      {"the root folder: the icon alone", Url::fromLocalFile(u"/"_s), {}, {}, 0, u"/"_s},
      {"Recents", std::nullopt, {u"Recents"_s}, {std::nullopt}, 0, u"Recents"_s},
      {"the Trash as the sidebar names it, its path to edit",
       Url::fromLocalFile(trash),
       {u"Trash"_s},
       {Url::fromLocalFile(trash)},
       0,
       trash},
      {"cloud items show their display names",
       Url::make(u"gdrive"_s, u"Acct7"_s, u"/id1|My Files/id2|Report|v2/id3"_s),
       {u"My Files"_s, u"Report"_s, u"id3"_s},
       {cloudFolder, cloudFolder.appendingPathComponent(u"id2|Report|v2"_s),
        cloudFolder.appendingPathComponent(u"id2|Report|v2"_s).appendingPathComponent(u"id3"_s)},
       2,
       u"/id1 - My Files/id2 - Report - v2/id3"_s},
      {"a server folder shows its server, and each segment stays on it",
       Url::make(u"sftp"_s, u"host"_s, u"/srv/data"_s),
       {u"host"_s, u"srv"_s, u"data"_s},
       {Url::make(u"sftp"_s, u"host"_s, u"/"_s), Url::make(u"sftp"_s, u"host"_s, u"/srv"_s),
        Url::make(u"sftp"_s, u"host"_s, u"/srv/data"_s)},
       2,
       u"host \u2014 /srv/data"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bar.updatePath(c.url);
    QStringList titles;
    QList<std::optional<Url>> targets;
    for (PathButton* button : bar.pathButtons()) {
      titles << button->text();
      targets << button->pathURL();
    }
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(targets, c.targets);
    EXPECT_EQ(separatorCount(bar), c.separators);
    EXPECT_EQ(bar.currentPathString(), c.pathString);
  }
  bar.updatePath(std::nullopt);
  EXPECT_FALSE(bar.pathButtons().at(0)->isEnabled());
}

// A cloud folder's address names it by its id alone: the bar is given its name beside the id, which
// the segment shows and which never changes what the address stands for.
TEST(AddressBarView, ACloudFolderIsShownByItsName) {
  AddressBarView bar;
  bar.resize(600, 28);
  const auto folder = [](const Url& url, const QString& name) {
    return FileItem::make(url, name, true, std::nullopt, u"Folder"_s, std::nullopt, std::nullopt, std::nullopt);
  };
  struct Case {
    const char* what;
    FileItemPtr item;
    QStringList titles;
  };
  const Case cases[] = {
      {"a drive's folder",
       folder(cloudItemURL(CloudProvider::googleDrive, u"Acct7"_s, u"g000001"_s), u"Reports"_s),
       {u"Reports"_s}},
      {"a name with a slash stays one segment",
       folder(cloudItemURL(CloudProvider::dropbox, u"Acct7"_s, u"id:abc"_s), u"2024/25"_s),
       {u"2024\u221525"_s}},
      {"a drive's entry keeps its own name",
       folder(cloudItemURL(CloudProvider::oneDrive, u"Acct7"_s, u"root|OneDrive"_s), u"Other"_s),
       {u"OneDrive"_s}},
      {"a folder without a name shows its id",
       folder(cloudItemURL(CloudProvider::googleDrive, u"Acct7"_s, u"g2"_s), {}),
       {u"g2"_s}},
      {"a local folder is its path", folder(Url::fromLocalFile(u"/usr/share"_s), u"Shared"_s), {u"usr"_s, u"share"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Url shown = AddressBarView::shownURL(*c.item);
    bar.updatePath(shown);
    QStringList titles;
    for (PathButton* button : bar.pathButtons()) titles << button->text();
    EXPECT_EQ(titles, c.titles);
    // The last segment opens the folder itself.
    const Url opened = *bar.pathButtons().last()->pathURL();
    if (c.item->url.isLocalFile()) {
      EXPECT_EQ(shown, c.item->url);
      EXPECT_EQ(opened, c.item->url);
    } else {
      EXPECT_EQ(StorageType::fromUrl(opened).remoteID, StorageType::fromUrl(c.item->url).remoteID);
      EXPECT_EQ(StorageType::fromUrl(opened).accountID, u"Acct7"_s);
    }
  }
}

TEST(AddressBarView, ASegmentEntersItsFolder) {
  Window w;
  QSignalSpy entered(w.bar, &AddressBarView::pathEntered);
  w.bar->updatePath(Url::fromLocalFile(u"/usr/share/doc"_s));
  w.click(w.bar->pathButtons().at(1), QPoint(5, 5));
  ASSERT_EQ(entered.count(), 1);
  EXPECT_EQ(entered.at(0).at(0).value<Url>(), Url::fromLocalFile(u"/usr/share"_s));
  EXPECT_FALSE(w.bar->isEditing());
}

// A folder change keeps the row's segments: those of the folders both locations share as they
// are, the others at their places retitled for their new folders; only what the new row has beyond
// the old one is made. Each reads out, shows and opens its own folder, as a new one would.
TEST(AddressBarView, TheSegmentsStayAcrossAFolderChange) {
  Window w;
  QSignalSpy entered(w.bar, &AddressBarView::pathEntered);
  const auto segments = [&] {
    QList<QPointer<PathButton>> all;
    for (PathButton* button : w.bar->pathButtons()) all << button;
    return all;
  };
  const auto names = [&] {
    QStringList all;
    for (PathButton* button : w.bar->pathButtons()) all << button->accessibleName() + u'=' + button->text();
    return all;
  };
  w.bar->updatePath(Url::fromLocalFile(u"/usr/share/doc"_s));
  const QList<QPointer<PathButton>> before = segments();
  ASSERT_EQ(before.size(), 3);
  qsizetype shortest = before.size();

  struct Case {
    const char* what;
    std::optional<Url> url;
    QStringList names;
    int separators;
  };
  const Case cases[] = {
      {"a folder opened from the one shown",
       Url::fromLocalFile(u"/usr/share/doc/bash"_s),
       {u"usr=usr"_s, u"share=share"_s, u"doc=doc"_s, u"bash=bash"_s},
       3},
      {"back up to the first",
       Url::fromLocalFile(u"/usr/share/doc"_s),
       {u"usr=usr"_s, u"share=share"_s, u"doc=doc"_s},
       2},
      {"a sibling", Url::fromLocalFile(u"/usr/share/man"_s), {u"usr=usr"_s, u"share=share"_s, u"man=man"_s}, 2},
      {"a step up", Url::fromLocalFile(u"/usr/share"_s), {u"usr=usr"_s, u"share=share"_s}, 1},
      {"another branch", Url::fromLocalFile(u"/usr/lib/x86"_s), {u"usr=usr"_s, u"lib=lib"_s, u"x86=x86"_s}, 2},
      {"a name drawn apart from how it reads",
       Url::fromLocalFile(u"/usr/a\nb"_s),
       {u"usr=usr"_s, u"a\nb=a\u23CEb"_s},
       1},
      {"Recents", std::nullopt, {u"Recents=Recents"_s}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.bar->updatePath(c.url);
    const QList<QPointer<PathButton>> now = segments();
    // The first row's widgets, at the same places, as far as every row since went; the rest gone.
    shortest = std::min(shortest, now.size());
    for (int i = 0; i < before.size(); ++i) {
      if (i < shortest) {
        EXPECT_EQ(now.at(i), before.at(i)) << "segment " << i;
      } else if (i >= now.size()) {
        EXPECT_TRUE(before.at(i).isNull()) << "segment " << i;
      }
    }
    EXPECT_EQ(names(), c.names);
    EXPECT_EQ(separatorCount(*w.bar), c.separators);
    for (int i = 1; i < now.size(); ++i) EXPECT_LT(now.at(i - 1)->x(), now.at(i)->x());
    if (!c.url) {
      EXPECT_FALSE(now.at(0)->isEnabled());
      continue;
    }
    // Every segment, kept, retitled or new, opens its own folder and tells its path.
    QString path;
    for (PathButton* segment : now) {
      path += u'/' + segment->accessibleName();
      EXPECT_TRUE(segment->isEnabled());
      EXPECT_EQ(segment->toolTip(), path);
      entered.clear();
      w.click(segment, QPoint(5, 5));
      ASSERT_EQ(entered.count(), 1);
      EXPECT_EQ(entered.at(0).at(0).value<Url>(), Url::fromLocalFile(path));
    }
  }
  w.bar->updatePath(Url::fromLocalFile(u"/usr"_s));
  EXPECT_EQ(segments().value(0), before.at(0)) << "Recents' segment becomes the folder's";
  EXPECT_TRUE(before.at(0)->isEnabled());
  EXPECT_EQ(names(), QStringList{u"usr=usr"_s});
  entered.clear();
  w.click(before.at(0), QPoint(5, 5));
  ASSERT_EQ(entered.count(), 1);
  EXPECT_EQ(entered.at(0).at(0).value<Url>(), Url::fromLocalFile(u"/usr"_s));
}

// Whether the part of the row lies wholly inside the bar's visible part.
bool whollyInSight(const AddressBarView& bar, const QWidget* part) {
  const QRect shown = bar.scrollView()->viewport()->rect();
  return shown.contains(QRect(part->mapTo(bar.scrollView()->viewport(), QPoint(0, 0)), part->size()));
}

TEST(AddressBarView, ANarrowBarShowsWholeSegmentsFromTheEndAndAnEllipsisForTheRest) {
  Window w;
  const QString deep = u"/home/someone/Documents/Projects/Quarterly Reports/2026"_s;
  QSignalSpy entered(w.bar, &AddressBarView::pathEntered);
  for (const int width : {900, 260, 180, 140}) {
    SCOPED_TRACE(width);
    w.window.resize(width, 200);
    w.bar->updatePath(Url::fromLocalFile(deep));
    ASSERT_TRUE(test::waitUntil([&] { return w.bar->width() <= width; }, 2000));
    QStringList shown;
    for (PathButton* button : w.bar->pathButtons()) {
      if (button->isHidden()) continue;
      shown << button->text();
      // Every segment in sight is whole: no segment is ever cut at the bar's edge.
      EXPECT_EQ(button->text(), QFileInfo(button->pathURL()->toLocalFile()).fileName());
      EXPECT_TRUE(whollyInSight(*w.bar, button)) << button->text().toStdString();
    }
    EXPECT_EQ(shown.last(), "2026") << "the end of the path is always in sight";
    PathButton* ellipsis = w.bar->hiddenSegmentsButton();
    const bool allShown = shown.size() == w.bar->pathButtons().size();
    // "…" stands for the hidden segments (it gives way too when the last one alone fills the bar).
    if (allShown) {
      EXPECT_FALSE(ellipsis->isVisible());
    } else if (shown.size() > 1) {
      EXPECT_TRUE(ellipsis->isVisible());
    }
    if (!ellipsis->isVisible()) continue;
    EXPECT_TRUE(whollyInSight(*w.bar, ellipsis));
    // The hidden ones are the leading ones; "…" enters the deepest of them.
    const QStringList all = {"home", "someone", "Documents", "Projects", "Quarterly Reports", "2026"};
    EXPECT_EQ(shown, all.mid(all.size() - shown.size()));
    entered.clear();
    w.click(ellipsis, QPoint(5, 5));
    ASSERT_EQ(entered.count(), 1);
    EXPECT_EQ(entered.at(0).at(0).value<Url>().toLocalFile(),
              u"/"_s + all.mid(0, all.size() - shown.size()).join(u'/'));
  }
  w.window.resize(900, 200);
  ASSERT_TRUE(test::waitUntil([&] { return w.bar->width() > 800; }, 2000));
  EXPECT_FALSE(w.bar->hiddenSegmentsButton()->isVisible()) << "wide again, every segment shows";
}

TEST(AddressBarView, ALastSegmentWiderThanTheBarIsShortenedNotCut) {
  Window w;
  w.window.resize(140, 200);
  const QString name = u"A folder with a very long name indeed"_s;
  w.bar->updatePath(Url::fromLocalFile(u"/data/"_s + name));
  ASSERT_TRUE(test::waitUntil([&] { return w.bar->width() <= 140; }, 2000));
  PathButton* last = w.bar->pathButtons().last();
  EXPECT_TRUE(last->text().contains(QChar(0x2026))) << last->text().toStdString();
  EXPECT_TRUE(whollyInSight(*w.bar, last));
  EXPECT_EQ(last->toolTip(), u"/data/"_s + name);
}

TEST(AddressBarView, ReturnEntersOnlyAnExistingFolder) {
  Window w;
  const QString home = QDir::homePath();
  const QString folder = home + u"/Projects"_s;
  QDir().mkpath(folder);
  const QString file = test::writeFile(home + u"/notes.txt"_s, "x");
  w.bar->updatePath(Url::fromLocalFile(home));
  QSignalSpy entered(w.bar, &AddressBarView::pathEntered);
  QSignalSpy rejected(w.bar, &AddressBarView::pathRejected);

  w.startEditing();
  EXPECT_EQ(w.bar->editor()->text(), home);
  EXPECT_EQ(w.bar->editor()->selectedText(), home);

  // A path that is not opened says why, in words (the beep alone goes unheard).
  Alert::clearShownForTesting();
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  const auto answered = qScopeGuard([] { Alert::setTestResponder(nullptr); });
  struct Case {
    QString typed;
    std::optional<QString> entered;  // nullopt: beeps, says so and stays
    QString said;
  };
  const Case cases[] = {
      {u"  "_s + folder + u"  "_s, folder, {}},
      {u"~/Projects"_s, folder, {}},
      {u"~"_s, home, {}},
      {folder + u"/../Projects/."_s, folder, {}},
      {file, std::nullopt, u"\u201C"_s + file + u"\u201D is not a folder."_s},
      {home + u"/missing"_s, std::nullopt, u"The folder \u201C"_s + home + u"/missing\u201D can\u2019t be found."_s},
      // a typed URL is not a folder path
      {u"sftp://host/srv"_s, std::nullopt, u"The folder \u201Csftp://host/srv\u201D can\u2019t be found."_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    if (!w.bar->isEditing()) w.startEditing();
    entered.clear();
    rejected.clear();
    Alert::clearShownForTesting();
    w.type(c.typed);
    QTest::keyClick(w.bar->editor(), Qt::Key_Return);
    if (c.entered) {
      ASSERT_EQ(entered.count(), 1);
      EXPECT_EQ(entered.at(0).at(0).value<Url>(), Url::fromLocalFile(*c.entered));
      EXPECT_FALSE(w.bar->isEditing());
      EXPECT_FALSE(Alert::lastShownForTesting());
    } else {
      EXPECT_EQ(entered.count(), 0);
      EXPECT_EQ(rejected.count(), 1);
      ASSERT_TRUE(Alert::lastShownForTesting());
      EXPECT_EQ(Alert::lastShownForTesting()->messageText, c.said);
      EXPECT_TRUE(Alert::lastShownForTesting()->sheet);
      EXPECT_TRUE(w.bar->isEditing());
      EXPECT_EQ(w.bar->editor()->text(), c.typed);
    }
  }

  // Return on nothing only leaves the field.
  w.type(u"   "_s);
  QTest::keyClick(w.bar->editor(), Qt::Key_Return);
  EXPECT_FALSE(w.bar->isEditing());
  EXPECT_EQ(entered.count(), 0);
}

TEST(AddressBarView, TabEscapeAndOutsideClicksLeaveTheField) {
  Window w;
  w.bar->updatePath(std::nullopt);
  QSignalSpy entered(w.bar, &AddressBarView::pathEntered);

  // A click on the Recents segment opens the field too.
  w.click(w.bar->pathButtons().at(0), QPoint(5, 5));
  ASSERT_TRUE(w.bar->isEditing());
  EXPECT_EQ(w.bar->editor()->text(), u"Recents"_s);
  ASSERT_TRUE(test::waitUntil([&] { return w.bar->editor()->hasFocus(); }, 2000));

  for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Escape}) {
    if (!w.bar->isEditing()) w.startEditing();
    w.type(QDir::homePath());
    QTest::keyClick(w.bar->editor(), key);
    EXPECT_FALSE(w.bar->isEditing()) << key;
  }
  EXPECT_EQ(entered.count(), 0);

  // A click on another button goes on editing; one on empty space ends it.
  w.startEditing();
  w.click(w.other, QPoint(5, 5));
  QTest::qWait(20);
  EXPECT_TRUE(w.bar->isEditing());
  w.click(&w.window, QPoint(250, 190));
  ASSERT_TRUE(test::waitUntil([&] { return !w.bar->isEditing(); }, 2000));

  // A new location ends editing as well.
  w.startEditing();
  w.bar->updatePath(Url::fromLocalFile(QDir::homePath()));
  EXPECT_FALSE(w.bar->isEditing());
}

TEST(AddressBarView, LeavingTheFieldGivesTheKeyboardBackToWhereItWas) {
  Window w;
  const auto focused = [&]() -> std::string {
    const QWidget* widget = QApplication::focusWidget();
    if (!widget) return "nothing";
    if (widget == w.list) return "list";
    if (widget == w.other) return "other button";
    if (widget == w.bar->editor()) return "field";
    return widget->metaObject()->className();
  };
  const QString home = QDir::homePath();
  w.bar->updatePath(Url::fromLocalFile(home));
  struct Case {
    const char* name;
    QString typed;
    Qt::Key key;
  };
  const Case cases[] = {
      {"Escape", home, Qt::Key_Escape},
      {"Return on a folder", home, Qt::Key_Return},
      {"Return on nothing", u"  "_s, Qt::Key_Return},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.list->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return w.list->hasFocus(); }, 2000));
    w.startEditing();
    w.type(c.typed);
    QTest::keyClick(w.bar->editor(), c.key);
    ASSERT_FALSE(w.bar->isEditing());
    // Not the next widget of the Tab order, where the next keys would go unnoticed.
    EXPECT_EQ(focused(), "list");
  }

  // Tab and Shift+Tab walk on from the field, in the window's order, and the field closes behind them.
  for (const auto& [key, expected] : {std::pair{Qt::Key_Tab, "other button"}, std::pair{Qt::Key_Backtab, "list"}}) {
    SCOPED_TRACE(expected);
    w.list->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return w.list->hasFocus(); }, 2000));
    w.startEditing();
    QTest::keyClick(w.bar->editor(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_FALSE(w.bar->isEditing());
    EXPECT_EQ(focused(), expected);
  }

  // Opened with the keyboard nowhere, the field leaves it nowhere.
  QApplication::focusWidget()->clearFocus();
  w.startEditing();
  QTest::keyClick(w.bar->editor(), Qt::Key_Escape);
  ASSERT_FALSE(w.bar->isEditing());
  EXPECT_EQ(focused(), "nothing");
}
