#include "browser/DropRouter.h"

#include <algorithm>

#include "files/seams/CloudTypes.h"

namespace korvale {

namespace {

bool dropRouterPathIsSameOrInside(const QString& path, const QString& folder) {
  if (path == folder) return true;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(prefix);
}

// Copy or move before the modifier keys: drags inside Korvale move, drags from other programs copy.
// The icon view moves only what comes from itself.
bool movesByDefault(const DropRequest& request) {
  if (request.view == DropRequest::View::icons) return request.source == DropRequest::Source::thisView;
  return request.source != DropRequest::Source::otherApplication;
}

bool dropMoves(const DropRequest& request) {
  if (!request.sourceOffersMove) return false;
  // The keys the desktop's file managers use: Ctrl copies, Shift moves.
  const Qt::KeyboardModifiers keys = request.modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
  if (keys == Qt::ControlModifier) return false;
  if (keys == Qt::ShiftModifier) return true;
  return movesByDefault(request);
}

std::optional<Url> destinationFolder(const DropRequest& request, const Url& shownFolder) {
  using Placement = DropRequest::Placement;
  if (request.placement == Placement::background || !request.item) return shownFolder;
  if (request.view == DropRequest::View::icons) return request.item->isDirectory ? request.item->url : shownFolder;
  if (request.placement == Placement::betweenChildren) return request.item->url.deletingLastPathComponent();
  // On a row: only a folder takes items.
  if (!request.item->isDirectory) return std::nullopt;
  return request.item->url;
}

}  // namespace

Qt::DropAction DropDecision::action() const {
  if (road == Road::refuse) return Qt::IgnoreAction;
  return move ? Qt::MoveAction : Qt::CopyAction;
}

bool DropRouter::isServerEntry(const Url& url) {
  const QString scheme = url.scheme();
  return scheme == QLatin1String("sftp") || scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps");
}

DropDecision DropRouter::route(const DropRequest& request, const std::optional<Url>& shownFolder) {
  DropDecision decision;
  if (!shownFolder || request.urls.empty()) return decision;

  // Server entries are downloaded into the folder they are dropped on, as other items are copied
  // there; dropped on a file they go into the shown folder. The rest of such a drop is left alone.
  std::vector<Url> serverEntries;
  std::copy_if(request.urls.begin(), request.urls.end(), std::back_inserter(serverEntries), &DropRouter::isServerEntry);
  if (!serverEntries.empty()) {
    if (!shownFolder->isLocalFile()) return decision;
    decision.road = DropDecision::Road::download;
    decision.destination = destinationFolder(request, *shownFolder).value_or(*shownFolder);
    decision.urls = std::move(serverEntries);
    return decision;
  }

  const std::optional<Url> destination = destinationFolder(request, *shownFolder);
  if (!destination) return decision;
  // A cloud item travels as a copy (a download to the disk, a copy by the queue to a drive): the
  // drive keeps its own.
  const bool cloudItems =
      std::any_of(request.urls.begin(), request.urls.end(), [](const Url& url) { return isCloudLocation(url); });
  const bool move = !cloudItems && dropMoves(request);
  std::vector<Url> urls;
  for (const Url& url : request.urls) {
    // The copy engine takes files of this computer and cloud items; a web address is no file.
    if (!url.isLocalFile() && !isCloudLocation(url)) {
      decision.rejected.push_back(url);
      continue;
    }
    // A folder never goes into itself or one of its own folders.
    if (url.scheme() == destination->scheme() && url.host() == destination->host() &&
        dropRouterPathIsSameOrInside(destination->path(), url.path()))
      return decision;
    // Moving an item to the folder it is in already is no move at all.
    if (move && url.deletingLastPathComponent().path() == destination->path() && url.scheme() == destination->scheme())
      continue;
    urls.push_back(url);
  }
  if (urls.empty()) return decision;
  decision.road = DropDecision::Road::copyOrMove;
  decision.move = move;
  decision.destination = *destination;
  decision.urls = std::move(urls);
  return decision;
}

}  // namespace korvale
