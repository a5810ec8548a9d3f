#include "platform/ShareMounter.h"

#include <QStringList>
#include <optional>

#include "platform/GioShareMounter.h"

namespace korvale {

namespace {

// The path's steps without empty ones; nothing when a step is "." or "..", which a mount service
// would resolve elsewhere than the text says.
std::optional<QStringList> pathSteps(const QString& path) {
  QStringList steps;
  for (const QString& step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (step == QLatin1String(".") || step == QLatin1String("..")) return std::nullopt;
    steps << step;
  }
  return steps;
}

bool isShareScheme(const QString& scheme) {
  return scheme == QLatin1String("smb") || scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("afp");
}

}  // namespace

int ShareMounter::effectivePort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  int fallback = -1;
  if (scheme == QLatin1String("smb")) fallback = 445;
  if (scheme == QLatin1String("http")) fallback = 80;
  if (scheme == QLatin1String("https")) fallback = 443;
  if (scheme == QLatin1String("afp")) fallback = 548;
  return url.port(fallback);
}

bool ShareMounter::rootCovers(const QUrl& root, const QUrl& location) {
  if (!root.isValid() || !location.isValid()) return false;
  const QString scheme = root.scheme().toLower();
  if (!isShareScheme(scheme) || scheme != location.scheme().toLower()) return false;
  if (root.host().isEmpty() || root.host().compare(location.host(), Qt::CaseInsensitive) != 0) return false;
  if (effectivePort(root) != effectivePort(location)) return false;
  const auto rootSteps = pathSteps(root.path());
  const auto locationSteps = pathSteps(location.path());
  if (!rootSteps || !locationSteps || rootSteps->size() > locationSteps->size()) return false;
  const bool smb = scheme == QLatin1String("smb");
  // An SMB mount is one share: the server itself ("smb://host/") is browsed, never mounted.
  if (smb && rootSteps->size() != 1) return false;
  const Qt::CaseSensitivity cs = smb ? Qt::CaseInsensitive : Qt::CaseSensitive;
  for (qsizetype i = 0; i < rootSteps->size(); ++i)
    if (rootSteps->at(i).compare(locationSteps->at(i), cs) != 0) return false;
  return true;
}

QString ShareMounter::pathBelowRoot(const QUrl& root, const QUrl& location) {
  if (!rootCovers(root, location)) return {};
  const QStringList below = pathSteps(location.path())->mid(pathSteps(root.path())->size());
  return below.isEmpty() ? QString() : QLatin1Char('/') + below.join(QLatin1Char('/'));
}

ShareMounter& ShareMounter::system() {
  static GioShareMounter mounter;
  return mounter;
}

}  // namespace korvale

#include "moc_ShareMounter.cpp"
