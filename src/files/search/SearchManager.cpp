#include "files/search/SearchManager.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>

#include "files/search/SearchMatcher.h"
#include "platform/MetadataQuery.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace {

// A hidden file, or anything inside a hidden folder, stays out while hidden files are not shown.
bool isHiddenPath(const QString& path) {
  return path.contains(QLatin1String("/."));
}

FileItemList readRecents(const QString& listPath, const QDateTime& now, bool showHidden) {
  QFile file(listPath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  struct Entry {
    QString path;
    QDateTime used;
  };
  std::vector<Entry> entries;
  const QDateTime oldest = now.addSecs(-SearchManager::recentsWindowSecs);
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement() || xml.name() != QLatin1String("bookmark")) continue;
    const auto attributes = xml.attributes();
    const QUrl href(attributes.value(QLatin1String("href")).toString());
    QDateTime used = QDateTime::fromString(attributes.value(QLatin1String("visited")).toString(), Qt::ISODate);
    const QDateTime modified =
        QDateTime::fromString(attributes.value(QLatin1String("modified")).toString(), Qt::ISODate);
    if (!used.isValid() || (modified.isValid() && modified > used)) used = modified;
    if (!href.isLocalFile() || !used.isValid() || used <= oldest) continue;
    entries.push_back({href.toLocalFile(), used});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used > b.used; });
  FileItemList items;
  QSet<QString> seen;
  int looked = 0;
  for (const Entry& entry : entries) {
    if (seen.contains(entry.path)) continue;
    seen.insert(entry.path);
    if (++looked > SearchManager::maxResults) break;
    if (!showHidden && isHiddenPath(entry.path)) continue;
    if (FileItemPtr item = FileItem::fromLocalURL(Url::fromLocalFile(entry.path), showHidden);
        item && !item->isDirectory)
      items.push_back(item);
  }
  return items;
}

}  // namespace

SearchManager::SearchManager(QObject* parent) : QObject(parent), itemBuilder_(QStringLiteral("SearchManager.items")) {
  debounceTimer_.setSingleShot(true);
  debounceTimer_.setInterval(debounceMs);
  connect(&debounceTimer_, &QTimer::timeout, this, [this] {
    if (auto start = std::exchange(pendingStart_, {})) start();
  });
}

SearchManager::~SearchManager() {
  cancel();
}

QString SearchManager::recentlyUsedPath() {
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  return dataHome + QStringLiteral("/recently-used.xbel");
}

void SearchManager::search(const QString& text, const SearchOptions& options, const std::optional<Url>& scope,
                           bool filesOnly) {
  pendingStart_ = [this, text, options, scope, filesOnly] { searchNow(text, options, scope, filesOnly); };
  debounceTimer_.start();
}

void SearchManager::cancel() {
  debounceTimer_.stop();
  pendingStart_ = {};
  ++run_;
  running_ = false;
  skippedFolders_.reset();
  if (query_) {
    query_->cancel();
    query_->deleteLater();
    query_ = nullptr;
  }
}

void SearchManager::searchNow(const QString& text, const SearchOptions& options, const std::optional<Url>& scope,
                              bool filesOnly) {
  cancel();
  auto matcher = std::make_shared<const SearchMatcher>(text, options, filesOnly);
  if (matcher->error()) {
    Q_EMIT invalidExpression(*matcher->error());
    Q_EMIT finished(0);
    return;
  }
  const quint64 run = run_;
  running_ = true;
  buildsInFlight_ = 0;
  Q_EMIT started();

  MetadataQuery::Request request;
  request.scope = scope ? scope->path() : QDir::homePath();
  request.recursive = options.includeSubdirectories;
  request.includeHidden = includesHiddenFiles_;
  const bool includeHidden = request.includeHidden;
  request.maxResults = maxResults;
  request.matches = [matcher](const MetadataCandidate& candidate) { return matcher->matches(candidate); };

  auto* query = new MetadataQuery(this);
  query_ = query;
  connect(query, &MetadataQuery::gathered, this, [this, run, includeHidden](const QList<QByteArray>& paths) {
    if (run != run_) return;
    ++buildsInFlight_;
    QPointer<SearchManager> weak(this);
    // FileItem records need a status call each: built off the main thread, in order.
    itemBuilder_.async([weak, run, paths, includeHidden] {
      FileItemList items;
      items.reserve(size_t(paths.size()));
      for (const QByteArray& path : paths)
        if (FileItemPtr item =
                FileItem::fromLocalURL(Url::fromLocalFile(NativeFileSystem::decode(path)), includeHidden))
          items.push_back(std::move(item));
      runOnMain([weak, run, items = std::move(items)]() mutable {
        if (weak) weak->batchBuilt(run, std::move(items));
      });
    });
  });
  connect(query, &MetadataQuery::finished, this, [this, run](int skipped, bool) {
    if (run != run_) return;
    walkFinished(run, skipped);
  });
  query->start(std::move(request));
}

void SearchManager::loadRecents() {
  cancel();
  const quint64 run = run_;
  running_ = true;
  buildsInFlight_ = 1;
  Q_EMIT started();
  const bool showHidden = includesHiddenFiles_;
  const QString listPath = recentlyUsedPath();
  QPointer<SearchManager> weak(this);
  itemBuilder_.async([weak, run, listPath, showHidden] {
    FileItemList items = readRecents(listPath, QDateTime::currentDateTime(), showHidden);
    runOnMain([weak, run, items = std::move(items)]() mutable {
      if (!weak) return;
      weak->walkFinished(run, 0);
      weak->batchBuilt(run, std::move(items));
    });
  });
}

void SearchManager::batchBuilt(quint64 run, FileItemList items) {
  if (run != run_ || !running_) return;
  --buildsInFlight_;
  if (!items.empty()) Q_EMIT resultsGathered(items);
  if (run == run_) finishIfDone();  // the owner may have cancelled or restarted from the signal
}

void SearchManager::walkFinished(quint64 run, int skippedFolders) {
  if (run != run_ || !running_) return;
  skippedFolders_ = skippedFolders;
  finishIfDone();
}

// The run ends once the walk is over and its last batch is out.
void SearchManager::finishIfDone() {
  if (!running_ || !skippedFolders_ || buildsInFlight_ > 0) return;
  running_ = false;
  Q_EMIT finished(*skippedFolders_);
}

}  // namespace korvale

#include "moc_SearchManager.cpp"
