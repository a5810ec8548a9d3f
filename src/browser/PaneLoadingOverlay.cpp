#include "browser/PaneLoadingOverlay.h"

#include <QEvent>
#include <QWidget>

#include "browser/FolderModel.h"
#include "browser/FolderSource.h"
#include "ui/LoadingOverlayView.h"

namespace korvale {

namespace {

QString cloudLoadingSymbol(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return QStringLiteral("arrow.triangle.2.circlepath.circle");
    case CloudProvider::oneDrive:
      return QStringLiteral("cloud");
    case CloudProvider::dropbox:
      return QStringLiteral("archivebox");
    case CloudProvider::mockCloud:
      return QStringLiteral("icloud");
  }
  return {};
}

}  // namespace

PaneLoadingOverlay::PaneLoadingOverlay(const FolderModel& model, QWidget* list)
    : QObject(list), model_(model), list_(list) {
  // Over the list, not in the layout: it follows the list's place and lets clicks through.
  figure_ = new LoadingOverlayView(list->parentWidget());
  list->installEventFilter(this);
}

bool PaneLoadingOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    figure_->setGeometry(list_->geometry());
    figure_->raise();
  }
  return QObject::eventFilter(watched, event);
}

void PaneLoadingOverlay::update(const Url& place, bool loading) {
  if (!loading || place.isEmpty()) return figure_->hide();
  if (FolderSource::kindOf(place) == FolderSource::Kind::server) {
    // A server answers after a round trip, a big folder after a while: a slow listing shows the
    // figure, a quick one never does.
    figure_->configure(QStringLiteral("server.rack"), QStringLiteral("Loading\u2026"),
                       QStringLiteral("Fetching server contents"));
    figure_->show(0.2);
    return;
  }
  const std::optional<Url>& folder = model_.folder();
  const auto provider = folder ? cloudProviderFromRawValue(folder->scheme()) : std::nullopt;
  if (!provider) return figure_->hide();
  // A drive's listing is a round trip to its servers; a quick one never shows the figure.
  figure_->configure(cloudLoadingSymbol(*provider), QStringLiteral("Loading\u2026"),
                     QStringLiteral("Fetching cloud contents"));
  figure_->show(0.25);
}

void PaneLoadingOverlay::hide() {
  figure_->hide();
}

QString PaneLoadingOverlay::showWait(CloudProvider provider, int seconds) {
  const std::optional<Url>& folder = model_.folder();
  if (!model_.isLoading() || !folder || cloudProviderFromRawValue(folder->scheme()) != provider) return {};
  const QString shown = QStringLiteral("The service asks Korvale to slow down; trying again in %1\u2026")
                            .arg(seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds));
  figure_->configure(cloudLoadingSymbol(provider), QStringLiteral("Loading\u2026"), shown);
  return shown;
}

}  // namespace korvale

#include "moc_PaneLoadingOverlay.cpp"
