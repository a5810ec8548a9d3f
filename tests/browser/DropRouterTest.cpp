#include <gtest/gtest.h>

#include "browser/DropRouter.h"

using namespace korvale;

namespace {

using View = DropRequest::View;
using Source = DropRequest::Source;
using Placement = DropRequest::Placement;
using Road = DropDecision::Road;

FileItemPtr entryAt(const QString& path, bool folder) {
  const Url url = path.contains(QLatin1String("://")) ? Url::parse(path) : Url::fromLocalFile(path);
  return FileItem::make(url, url.lastPathComponent(), folder, std::nullopt, QString(), std::nullopt, std::nullopt,
                        std::nullopt);
}

std::vector<Url> urlsOf(const QStringList& paths) {
  std::vector<Url> urls;
  for (const QString& path : paths)
    urls.push_back(path.contains(QLatin1String("://")) ? Url::parse(path) : Url::fromLocalFile(path));
  return urls;
}

QStringList textsOf(const std::vector<Url>& urls) {
  QStringList texts;
  for (const Url& url : urls) texts << (url.isLocalFile() ? url.path() : url.toString());
  return texts;
}

}  // namespace

// One drop each: where the pointer is, what comes from where, and what the pane shows.
TEST(DropRouter, ChoosesTheFolderAndCopyOrMoveForEachDrop) {
  const FileItemPtr folderA = entryAt("/w/A", true);
  const FileItemPtr file = entryAt("/w/notes.txt", false);
  const FileItemPtr childOfA = entryAt("/w/A/B", true);
  struct Case {
    const char* what;
    View view;
    Source source;
    Placement placement;
    FileItemPtr item;
    QStringList dropped;
    Qt::KeyboardModifiers keys;
    bool offersMove;
    std::optional<QString> shown;
    Road road;
    bool move;
    QString destination;
    QStringList taken;
  };
  const Case cases[] = {
      {"another program onto the list",
       View::list,
       Source::otherApplication,
       Placement::background,
       nullptr,
       {"/o/x", "/o/y"},
       {},
       true,
       "/w",
       Road::copyOrMove,
       false,
       "/w",
       {"/o/x", "/o/y"}},
      {"the other pane onto a folder row",
       View::list,
       Source::elsewhereHere,
       Placement::onItem,
       folderA,
       {"/o/x"},
       {},
       true,
       "/w",
       Road::copyOrMove,
       true,
       "/w/A",
       {"/o/x"}},
      {"onto a file row",
       View::list,
       Source::elsewhereHere,
       Placement::onItem,
       file,
       {"/o/x"},
       {},
       true,
       "/w",
       Road::refuse,
       false,
       "",
       {}},
      {"between the child rows of A: into the folder holding A",
       View::list,
       Source::otherApplication,
       Placement::betweenChildren,
       folderA,
       {"/o/x"},
       {},
       true,
       "/w",
       Road::copyOrMove,
       false,
       "/w",
       {"/o/x"}},
      {"between the child rows of A/B",
       View::list,
       Source::otherApplication,
       Placement::betweenChildren,
       childOfA,
       {"/o/x"},
       {},
       true,
       "/w",
       Road::copyOrMove,
       false,
       "/w/A",
       {"/o/x"}},
      {"Recents or search results",
       View::list,
       Source::elsewhereHere,
       Placement::background,
       nullptr,
       {"/o/x"},
       {},
       true,
       std::nullopt,
       Road::refuse,
       false,
       "",
       {}},
      {"icons: from the same icon view onto a folder icon",
       View::icons,
       Source::thisView,
       Placement::onItem,
       folderA,
       {"/w/notes.txt"},
       {},
       true,
       "/w",
       Road::copyOrMove,
       true,
       "/w/A",
       {"/w/notes.txt"}},
      {"icons: from the other pane",
       View::icons,
       Source::elsewhereHere,
       Placement::onItem,
       folderA,
       {"/o/x"},
       {},
       true,
       "/w",
       Road::copyOrMove,
       false,
       "/w/A",
       {"/o/x"}},
      {"icons: onto a file icon lands in the shown folder",
       View::icons,
       Source::otherApplication,
       Placement::onItem,
       file,
       {"/o/x"},
       {},
       true,
       "/w",
       Road::copyOrMove,
       false,
       "/w",
       {"/o/x"}},
      {"Ctrl copies what would move",
       View::list,
       Source::elsewhereHere,
       Placement::onItem,
       folderA,
       {"/o/x"},
       Qt::ControlModifier,
       true,
       "/w",
       Road::copyOrMove,
       false,
       "/w/A",
       {"/o/x"}},
      {"Shift moves what would copy",
       View::list,
       Source::otherApplication,
       Placement::background,
       nullptr,
       {"/o/x"},
       Qt::ShiftModifier,
       true,
       "/w",
       Road::copyOrMove,
       true,
       "/w",
       {"/o/x"}},
      {"Shift cannot move what the source offers as a copy only",
       View::list,
       Source::otherApplication,
       Placement::background,
       nullptr,
       {"/o/x"},
       Qt::ShiftModifier,
       false,
       "/w",
       Road::copyOrMove,
       false,
       "/w",
       {"/o/x"}},
      {"a folder onto its own row",
       View::list,
       Source::thisView,
       Placement::onItem,
       folderA,
       {"/w/A"},
       {},
       true,
       "/w",
       Road::refuse,
       false,
       "",
       {}},
      {"a folder into a folder inside it",
       View::list,
       Source::thisView,
       Placement::onItem,
       childOfA,
       {"/w/A", "/o/x"},
       {},
       true,
       "/w",
       Road::refuse,
       false,
       "",
       {}},
      {"moving to where it is already",
       View::list,
       Source::thisView,
       Placement::background,
       nullptr,
       {"/w/notes.txt"},
       {},
       true,
       "/w",
       Road::refuse,
       false,
       "",
       {}},
      {"only the items not there yet move",
       View::list,
       Source::elsewhereHere,
       Placement::background,
       nullptr,
       {"/w/notes.txt", "/o/x"},
       {},
       true,
       "/w",
       Road::copyOrMove,
       true,
       "/w",
       {"/o/x"}},
      {"copying to where it is makes a second one",
       View::list,
       Source::thisView,
       Placement::background,
       nullptr,
       {"/w/notes.txt"},
       Qt::ControlModifier,
       true,
       "/w",
       Road::copyOrMove,
       false,
       "/w",
       {"/w/notes.txt"}},
      {"server entries onto a folder row go into it, the rest left alone",
       View::list,
       Source::otherApplication,
       Placement::onItem,
       folderA,
       {"/o/x", "sftp://host/srv/a.txt", "ftp://host/b"},
       {},
       true,
       "/w",
       Road::download,
       false,
       "/w/A",
       {"sftp://host/srv/a.txt", "ftp://host/b"}},
      {"server entries onto a folder icon",
       View::icons,
       Source::elsewhereHere,
       Placement::onItem,
       folderA,
       {"sftp://host/srv/a.txt"},
       {},
       true,
       "/w",
       Road::download,
       false,
       "/w/A",
       {"sftp://host/srv/a.txt"}},
      {"server entries between the child rows of an opened folder",
       View::list,
       Source::elsewhereHere,
       Placement::betweenChildren,
       childOfA,
       {"sftp://host/srv/a.txt"},
       {},
       true,
       "/w",
       Road::download,
       false,
       "/w/A",
       {"sftp://host/srv/a.txt"}},
      {"server entries onto a file row go into the shown folder",
       View::list,
       Source::elsewhereHere,
       Placement::onItem,
       file,
       {"sftp://host/srv/a.txt"},
       {},
       true,
       "/w",
       Road::download,
       false,
       "/w",
       {"sftp://host/srv/a.txt"}},
      {"into a cloud folder",
       View::list,
       Source::elsewhereHere,
       Placement::background,
       nullptr,
       {"/o/x"},
       {},
       true,
       "gdrive://acct/root",
       Road::copyOrMove,
       true,
       "gdrive://acct/root",
       {"/o/x"}},
      {"server entries onto a cloud folder",
       View::list,
       Source::otherApplication,
       Placement::background,
       nullptr,
       {"sftp://host/a"},
       {},
       true,
       "gdrive://acct/root",
       Road::refuse,
       false,
       "",
       {}},
      {"nothing dropped",
       View::list,
       Source::otherApplication,
       Placement::background,
       nullptr,
       {},
       {},
       true,
       "/w",
       Road::refuse,
       false,
       "",
       {}},
      {"only a web address",
       View::list,
       Source::otherApplication,
       Placement::background,
       nullptr,
       {"https://example.com/etc/passwd"},
       {},
       true,
       "/w",
       Road::refuse,
       false,
       "",
       {}},
  };
  for (const Case& c : cases) {
    DropRequest request;
    request.view = c.view;
    request.source = c.source;
    request.placement = c.placement;
    request.item = c.item;
    request.urls = urlsOf(c.dropped);
    request.modifiers = c.keys;
    request.sourceOffersMove = c.offersMove;
    std::optional<Url> shown;
    if (c.shown) shown = c.shown->contains(QLatin1String("://")) ? Url::parse(*c.shown) : Url::fromLocalFile(*c.shown);
    const DropDecision decision = DropRouter::route(request, shown);
    EXPECT_EQ(decision.road, c.road) << c.what;
    if (c.road == Road::refuse) {
      EXPECT_EQ(decision.action(), Qt::IgnoreAction) << c.what;
      continue;
    }
    EXPECT_EQ(decision.move, c.move) << c.what;
    EXPECT_EQ(decision.action(), c.move ? Qt::MoveAction : Qt::CopyAction) << c.what;
    EXPECT_EQ(decision.destination.isLocalFile() ? decision.destination.path() : decision.destination.toString(),
              c.destination)
        << c.what;
    EXPECT_EQ(textsOf(decision.urls), c.taken) << c.what;
  }
}

// A web address among files is never handed to the copy engine (its path could name a file of
// this computer) and is named to the user; the files still go.
TEST(DropRouter, WebAddressesAmongFilesAreSetAsideNotCopied) {
  DropRequest request;
  request.urls = urlsOf({"/o/x", "https://example.com/etc/passwd", "/o/y"});
  const DropDecision decision = DropRouter::route(request, Url::fromLocalFile(QStringLiteral("/w")));
  EXPECT_EQ(decision.road, Road::copyOrMove);
  EXPECT_EQ(textsOf(decision.urls), QStringList({"/o/x", "/o/y"}));
  EXPECT_EQ(textsOf(decision.rejected), QStringList({"https://example.com/etc/passwd"}));
}
