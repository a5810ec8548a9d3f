// Where a drop on the pane goes, and whether it copies or moves: one decision from what was dropped,
// where the pointer is, where the drag came from, the modifier keys and what the pane shows. The
// views and the pane ask it twice, while hovering (the operation shown) and on the drop (the work),
// so that the two never disagree.
#pragma once

#include <Qt>
#include <optional>
#include <vector>

#include "files/model/FileItem.h"
#include "platform/Url.h"

namespace korvale {

struct DropRequest {
  enum class View { list, icons };
  // otherApplication: the drag began outside Korvale; thisView: in the view being dropped on;
  // elsewhereHere: in another view of Korvale (the other pane, another window, the sidebar).
  enum class Source { otherApplication, thisView, elsewhereHere };
  // onItem: on the row or icon `item`; betweenChildren: between the child rows of the opened folder
  // `item`; background: on no row, or between top-level rows.
  enum class Placement { background, onItem, betweenChildren };

  View view = View::list;
  Source source = Source::otherApplication;
  Placement placement = Placement::background;
  FileItemPtr item;
  std::vector<Url> urls;
  Qt::KeyboardModifiers modifiers;
  // Whether the drag's source lets the items be moved (a program may offer a copy only).
  bool sourceOffersMove = true;
};

struct DropDecision {
  enum class Road {
    refuse,      // nothing happens
    copyOrMove,  // the pane's copy and move run into `destination` (a local or cloud folder)
    download,    // server entries downloaded into the local folder `destination`
  };
  Road road = Road::refuse;
  bool move = false;
  Url destination;
  // The URLs the road takes, in the order dropped.
  std::vector<Url> urls;
  // Dropped URLs that are neither files of this computer nor cloud items (a web address, a server
  // entry beside local files): never copied, each named to the user.
  std::vector<Url> rejected;

  // The operation to show while hovering.
  Qt::DropAction action() const;
};

class DropRouter {
 public:
  // `shownFolder`: the folder the pane lists; none in Recents and while search results are shown.
  static DropDecision route(const DropRequest& request, const std::optional<Url>& shownFolder);

  // Entries of an FTP, FTPS or SFTP server, as a server pane lists them.
  static bool isServerEntry(const Url& url);
};

}  // namespace korvale
