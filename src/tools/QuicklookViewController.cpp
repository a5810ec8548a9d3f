#include "tools/QuicklookViewController.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "files/model/FileTypeIcon.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/NotificationNames.h"
#include "platform/ByteCountFormatter.h"
#include "platform/Dispatch.h"
#include "platform/Settings.h"
#include "platform/Symbols.h"
#include "tools/PreviewFrame.h"
#include "tools/QuicklookMediaPlayer.h"
#include "tools/QuicklookPreviewModule.h"
#include "tools/SpaceLensAnalysis.h"
#include "tools/SpaceLensView.h"
#include "ui/Colors.h"
#include "ui/DynamicBackgroundView.h"
#include "ui/ElidedLabel.h"
#include "ui/HoverButton.h"
#include "ui/ItemInfoWindow.h"
#include "ui/LinkEmblem.h"
#include "ui/WidgetText.h"

namespace korvale {

using WidgetText::systemFont;

namespace {

constexpr int kPreviewHeight = 240;
// Pictures are decoded at the size the column can show them at, times the screen's scale.
constexpr int kPreviewPixels = 512;

QString formatDate(const std::optional<QDateTime>& date) {
  if (!date || !date->isValid()) return QStringLiteral("\u2013");
  return QLocale().toString(date->toLocalTime(), QLocale::ShortFormat);
}

bool isCloud(const Url& url) {
  return !url.scheme().isEmpty() && cloudProviderFromRawValue(url.scheme());
}

}  // namespace

QuicklookViewController::QuicklookViewController(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Notifications::observeToggleHiddenFiles(this, [this] { handleHiddenFilesToggle(); });
}

void QuicklookViewController::setVisible(bool visible) {
  // Made before the pane first shows, so that it shows whole; a pane kept closed costs its tab
  // nothing more than this widget.
  if (visible) makeContent();
  QWidget::setVisible(visible);
}

void QuicklookViewController::makeContent() {
  if (contentMade_) return;
  contentMade_ = true;
  auto* background = new DynamicBackgroundView(this);
  background->setBgColor(DynamicColor::role(QPalette::Base));
  layout()->addWidget(background);
  auto* root = new QVBoxLayout(background);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  defaultLabel_ = new QLabel(placeholderText);
  defaultLabel_->setAlignment(Qt::AlignCenter);
  defaultLabel_->setWordWrap(true);
  defaultLabel_->setContentsMargins(20, 0, 20, 0);
  defaultLabel_->setForegroundRole(QPalette::PlaceholderText);
  root->addWidget(defaultLabel_, 1);

  // The preview area scrolls (a tall chart); the bottom block stays.
  scrollView_ = new QScrollArea;
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setWidgetResizable(true);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->viewport()->setAutoFillBackground(false);
  auto* document = new QWidget;
  auto* mainStack = new QVBoxLayout(document);
  mainStack->setContentsMargins(14, 14, 14, 16);
  mainStack->setSpacing(10);
  topContainerView_ = new QWidget;
  topContainerView_->setMinimumHeight(80);
  auto* top = new QGridLayout(topContainerView_);
  top->setContentsMargins(0, 0, 0, 0);
  previewImageView_ = new QLabel;
  previewImageView_->setAlignment(Qt::AlignCenter);
  previewImageView_->setMinimumSize(1, 1);
  previewImageView_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // The picture and the text both show the file: a screen reader meets each as its preview, not as
  // an unnamed image or text.
  previewImageView_->setAccessibleName(QStringLiteral("Preview"));
  top->addWidget(previewImageView_, 0, 0);
  textView_ = new QPlainTextEdit;
  textView_->setReadOnly(true);
  textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
  textView_->setFont(systemFont(10));
  textView_->setAccessibleName(QStringLiteral("Preview"));
  textView_->hide();
  top->addWidget(textView_, 0, 0);
  chartContainer_ = new QWidget;
  auto* chartLayout = new QVBoxLayout(chartContainer_);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  chartContainer_->hide();
  top->addWidget(chartContainer_, 0, 0);
  // Audio and video: a player that waits for the user; the picture (none for audio) above its
  // controls.
  videoPlayerView_ = new QWidget;
  auto* player = new QVBoxLayout(videoPlayerView_);
  player->setContentsMargins(0, 0, 0, 0);
  player->setSpacing(4);
  // The video surface is made when the first video is shown: making it loads the media back-end
  // (GStreamer and the sound server's client), which would otherwise slow every start and tab.
  player->addStretch(1);
  auto* controls = new QHBoxLayout;
  playButton_ = new QToolButton;
  playButton_->setAutoRaise(true);
  showPlayState(false);
  controls->addWidget(playButton_);
  positionSlider_ = new QSlider(Qt::Horizontal);
  positionSlider_->setAccessibleName(QStringLiteral("Position"));
  positionSlider_->setRange(0, 0);
  controls->addWidget(positionSlider_, 1);
  player->addLayout(controls);
  player->setAlignment(controls, Qt::AlignBottom);
  videoPlayerView_->hide();
  top->addWidget(videoPlayerView_, 0, 0);
  connect(playButton_, &QToolButton::clicked, this, [this] {
    if (avPlayer_) avPlayer_->togglePlaying();
  });
  connect(positionSlider_, &QSlider::sliderMoved, this, [this](int position) {
    if (avPlayer_) avPlayer_->setPosition(position);
  });
  loadingSpinner_ = new QProgressBar;
  loadingSpinner_->setRange(0, 0);  // busy
  loadingSpinner_->setTextVisible(false);
  loadingSpinner_->setFixedWidth(80);
  loadingSpinner_->hide();
  top->addWidget(loadingSpinner_, 0, 0, Qt::AlignCenter);
  mainStack->addWidget(topContainerView_);
  mainStack->addStretch(1);
  scrollView_->setWidget(document);
  // setWidget turns the document's background filling on again; the pane's own background (the text
  // background) shows through the whole preview area, as under the name and grid.
  document->setAutoFillBackground(false);
  root->addWidget(scrollView_, 1);

  bottomStackView_ = new QWidget;
  auto* bottom = new QVBoxLayout(bottomStackView_);
  bottom->setContentsMargins(14, 16, 14, 20);
  bottom->setSpacing(10);
  breakdownLabel_ = new QLabel;
  breakdownLabel_->setFont(systemFont(10));
  breakdownLabel_->setAlignment(Qt::AlignCenter);
  breakdownLabel_->setWordWrap(true);
  breakdownLabel_->setForegroundRole(QPalette::PlaceholderText);
  breakdownLabel_->hide();
  bottom->addWidget(breakdownLabel_);
  nameLabel_ = new ElidedLabel(QStringLiteral("File Name"));
  nameLabel_->setFont(systemFont(13, QFont::DemiBold));
  nameLabel_->setAlignment(Qt::AlignCenter);
  nameLabel_->setElideMode(Qt::ElideMiddle);
  // Drawn as the pane draws names; a screen reader reads the name as it is.
  nameLabel_->setShowsName(true);
  // The default column is narrow (190): a name takes a second line before it is shortened.
  nameLabel_->setMaximumLineCount(2);
  bottom->addWidget(nameLabel_);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(4);
  const QString keys[4] = {QStringLiteral("Type"), QStringLiteral("Size"), QStringLiteral("Created"),
                           QStringLiteral("Modified")};
  for (int row = 0; row < 4; ++row) {
    auto* key = new QLabel(keys[row]);
    key->setFont(systemFont(11));
    key->setMinimumWidth(60);
    QPalette palette = key->palette();
    palette.setColor(QPalette::WindowText, secondaryLabelColor(palette));
    key->setPalette(palette);
    grid->addWidget(key, row, 0, Qt::AlignTop);
    // More lines before anything is shortened (a date and its time fit the default width so, in
    // the longer formats of some locales too), then shortened at the end, never at its start.
    values_[row] = new ElidedLabel(QStringLiteral("N/A"));
    values_[row]->setFont(systemFont(11));
    values_[row]->setAlignment(Qt::AlignRight | Qt::AlignTop);
    values_[row]->setElideMode(Qt::ElideRight);
    values_[row]->setMaximumLineCount(3);
    grid->addWidget(values_[row], row, 1);
  }
  grid->setColumnStretch(1, 1);
  bottom->addLayout(grid);
  auto* properties = new HoverButton(QStringLiteral("Properties"));
  properties->setNormalBackgroundColor(QColor(0, 0, 0, 13));  // black at 5 %
  properties->setHoverBackgroundColor(QColor(0, 0, 0, 26));   // black at 10 %
  properties->updateAppearance();
  propertiesButton_ = properties;
  propertiesButton_->setFixedWidth(160);
  propertiesButton_->setFocusPolicy(Qt::TabFocus);
  connect(propertiesButton_, &QPushButton::clicked, this, &QuicklookViewController::showProperties);
  bottom->addWidget(propertiesButton_, 0, Qt::AlignHCenter);
  root->addWidget(bottomStackView_);

  updatePreview(nullptr);
}

QLabel* QuicklookViewController::defaultLabel() {
  makeContent();
  return defaultLabel_;
}

ElidedLabel* QuicklookViewController::nameLabel() {
  makeContent();
  return nameLabel_;
}

ElidedLabel* QuicklookViewController::valueLabel(int row) {
  makeContent();
  return values_[row];
}

QLabel* QuicklookViewController::previewImageView() {
  makeContent();
  return previewImageView_;
}

QWidget* QuicklookViewController::videoPlayerView() {
  makeContent();
  return videoPlayerView_;
}

QToolButton* QuicklookViewController::playButton() {
  makeContent();
  return playButton_;
}

QPlainTextEdit* QuicklookViewController::textView() {
  makeContent();
  return textView_;
}

QLabel* QuicklookViewController::breakdownLabel() {
  makeContent();
  return breakdownLabel_;
}

QProgressBar* QuicklookViewController::loadingSpinner() {
  makeContent();
  return loadingSpinner_;
}

QPushButton* QuicklookViewController::propertiesButton() {
  makeContent();
  return propertiesButton_;
}

QWidget* QuicklookViewController::topContainerView() {
  makeContent();
  return topContainerView_;
}

QScrollArea* QuicklookViewController::scrollView() {
  makeContent();
  return scrollView_;
}

QuicklookViewController::~QuicklookViewController() {
  // A closed pane stops its folder walk at once.
  if (calculationTask_) calculationTask_->cancel();
  releaseMediaPlayer();
}

void QuicklookViewController::showMediaPlayer(const Url& url) {
  releaseMediaPlayer();
  const QuicklookPreviewModule* module = QuicklookPreviewModule::get();
  if (!module) return;  // the type icon stays
  previewKind_ = PreviewKind::media;
  // Audio has no picture: its icon stays above the controls.
  static const QMimeDatabase database;
  const bool audio = database.mimeTypeForFile(url.path()).name().startsWith(QLatin1String("audio/"));
  previewImageView_->setVisible(audio);
  if (!videoSurface_ && !audio) {
    videoSurface_ = module->makeVideoSurface();
    auto* player = static_cast<QVBoxLayout*>(videoPlayerView_->layout());
    delete player->takeAt(0);  // the stretch that stood in for it
    player->insertWidget(0, videoSurface_, 1);
  }
  if (videoSurface_) videoSurface_->setVisible(!audio);
  QuicklookMediaPlayer::Events events;
  events.playingChanged = [this](bool playing) { showPlayState(playing); };
  events.durationChanged = [this](qint64 duration) { positionSlider_->setRange(0, static_cast<int>(duration)); };
  events.positionChanged = [this](qint64 position) {
    if (!positionSlider_->isSliderDown()) positionSlider_->setValue(static_cast<int>(position));
  };
  // A file the player cannot read keeps the type icon, as any other file without a preview.
  events.failed = [this] {
    if (previewKind_ != PreviewKind::media) return;
    releaseMediaPlayer();
    previewKind_ = PreviewKind::icon;
    previewImageView_->show();
  };
  // Loaded, not started: the user starts it.
  avPlayer_ = module->makePlayer(url.toQUrl(), audio ? nullptr : videoSurface_, std::move(events));
  videoPlayerView_->show();
}

void QuicklookViewController::showPlayState(bool playing) {
  playing_ = playing;
  // Drawn in the palette's text colour, so that it shows on a dark background too.
  playButton_->setIcon(Symbols::tintedIcon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                           palette().color(QPalette::ButtonText)));
  playButton_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
  playButton_->setToolTip(playButton_->accessibleName());
}

void QuicklookViewController::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && playButton_) showPlayState(playing_);
}

void QuicklookViewController::releaseMediaPlayer() {
  if (!avPlayer_) return;
  avPlayer_.reset();
  positionSlider_->setRange(0, 0);
  showPlayState(false);
  videoPlayerView_->hide();
}

void QuicklookViewController::reset() {
  ++generation_;
  if (calculationTask_) {
    calculationTask_->cancel();
    calculationTask_->deleteLater();
    calculationTask_ = nullptr;
  }
  loading_ = false;
  loadingSpinner_->hide();
  releaseMediaPlayer();
  previewImageView_->clear();
  previewImageView_->hide();
  previewImage_ = QImage();
  textView_->clear();
  textView_->hide();
  chartContainer_->hide();
  breakdownLabel_->hide();
  previewKind_ = PreviewKind::icon;
  scrollView_->verticalScrollBar()->setValue(0);
}

void QuicklookViewController::updatePreview(const FileItemPtr& item) {
  makeContent();
  reset();
  currentItem_ = item;
  if (!item) {
    defaultLabel_->setText(placeholderText);
    defaultLabel_->show();
    scrollView_->hide();
    bottomStackView_->hide();
    if (spaceLensView_) {
      delete spaceLensView_;
      spaceLensView_ = nullptr;
    }
    return;
  }
  if (item->url.path() == QLatin1String("/Recents")) {
    defaultLabel_->setText(recentsText);
    defaultLabel_->show();
    scrollView_->hide();
    bottomStackView_->hide();
    return;
  }
  defaultLabel_->hide();
  scrollView_->show();
  bottomStackView_->show();
  nameLabel_->setText(item->name);
  values_[0]->setText(item->kind);
  values_[2]->setText(formatDate(item->dateCreated));
  values_[3]->setText(formatDate(item->dateModified));
  propertiesButton_->setEnabled(item->url.isLocalFile());
  if (item->isDirectory)
    analyzeFolder(item);
  else
    showFilePreview(item);
}

void QuicklookViewController::setPreviewHeight(int height) {
  topContainerView_->setFixedHeight(height);
}

int QuicklookViewController::filePreviewHeight() const {
  return std::max(80, static_cast<int>((width() - 28) * 0.8));
}

void QuicklookViewController::showPreviewImage() {
  QPixmap pixmap = QPixmap::fromImage(previewImage_);
  // The frame drawn round it takes a pixel on each side.
  const QSize box =
      (topContainerView_->size() - QSize(2 * PreviewFrame::kWidth, 2 * PreviewFrame::kWidth)).expandedTo(QSize(1, 1)) *
      devicePixelRatioF();
  if (pixmap.width() > box.width() || pixmap.height() > box.height())
    pixmap = pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  pixmap.setDevicePixelRatio(devicePixelRatioF());
  // A page is white and so is the pane: a hairline frame shows where the page ends.
  previewImageView_->setPixmap(PreviewFrame::framed(pixmap, PreviewFrame::lineColor(palette())));
  previewImageView_->show();
}

void QuicklookViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A file's preview follows the pane's width, as it does when the file is chosen: a pane opened
  // with an image already selected was laid out narrow first, and kept a picture of a few pixels.
  if (!currentItem_ || currentItem_->isDirectory || scrollView_->isHidden()) return;
  setPreviewHeight(filePreviewHeight());
  if (previewKind_ == PreviewKind::image && !previewImage_.isNull()) showPreviewImage();
}

void QuicklookViewController::showIcon(const QIcon& icon) {
  previewKind_ = PreviewKind::icon;
  const int side = std::min(128, std::max(32, width() - 80));
  previewImageView_->setPixmap(icon.pixmap(side, side));
  previewImageView_->show();
}

void QuicklookViewController::showFilePreview(const FileItemPtr& item) {
  values_[1]->setText(item->size ? ByteCountFormatter::fileSize(*item->size) : QStringLiteral("\u2013"));
  setPreviewHeight(filePreviewHeight());
  const PreviewKind kind = QuicklookPreviewLoader::kindFor(item->url);
  if (kind == PreviewKind::cloud) {
    // A cloud file shows its icon only: nothing is downloaded for a preview.
    showIcon(item->icon());
    previewKind_ = PreviewKind::cloud;
    return;
  }
  // A link shows the icon of what it leads to, with the link's emblem (red when it leads nowhere).
  showIcon(item->url.isLocalFile() ? LinkEmblem::decorated(FileTypeIcon::forLocalFile(item->url.path()), item->link)
                                   : item->icon());
  if (kind == PreviewKind::media) {
    if (QuicklookPreviewLoader::canPlayMedia()) showMediaPlayer(item->url);
    return;
  }
  if (kind != PreviewKind::image && kind != PreviewKind::text) return;
  loading_ = true;
  const qreal scale = devicePixelRatioF();
  const QSize pixels(static_cast<int>(kPreviewPixels * scale), static_cast<int>(kPreviewPixels * scale));
  runInBackground([self = QPointer<QuicklookViewController>(this), generation = generation_, url = item->url, pixels] {
    PreviewContent content = QuicklookPreviewLoader::load(url, pixels);
    runOnMain([self, generation, content = std::move(content)] {
      // A preview of an item no longer shown is dropped.
      if (!self || self->generation_ != generation) return;
      self->applyPreview(content);
    });
  });
}

void QuicklookViewController::applyPreview(const PreviewContent& content) {
  loading_ = false;
  switch (content.kind) {
    case PreviewKind::image: {
      previewKind_ = PreviewKind::image;
      previewImage_ = content.image;
      showPreviewImage();
      break;
    }
    case PreviewKind::text:
      previewKind_ = PreviewKind::text;
      previewImageView_->hide();
      textView_->setPlainText(content.truncated ? content.text + QStringLiteral("\n\u2026") : content.text);
      textView_->show();
      break;
    case PreviewKind::cloud:
    case PreviewKind::media:
    case PreviewKind::icon:
      break;  // the icon already shown stays
  }
}

void QuicklookViewController::analyzeFolder(const FileItemPtr& item) {
  previewImageView_->hide();
  if (isCloud(item->url)) {
    breakdownLabel_->setText(QStringLiteral("Space Lens is not available for Cloud folders."));
    breakdownLabel_->show();
    values_[1]->setText(QStringLiteral("Cloud Storage"));
    return;
  }
  if (!SpaceLens::isMeasurable(item->url)) {
    // A server folder is never measured as a local path of the same name.
    breakdownLabel_->setText(QStringLiteral("Access denied or empty"));
    breakdownLabel_->show();
    values_[1]->setText(QStringLiteral("0 KB"));
    setPreviewHeight(kPreviewHeight);
    return;
  }
  loadingSpinner_->show();
  breakdownLabel_->setText(QStringLiteral("Analyzing..."));
  breakdownLabel_->show();
  values_[1]->setText(QStringLiteral("Calculating..."));
  setPreviewHeight(kPreviewHeight);
  auto* analysis = new SpaceLensAnalysis(item->url, Settings::showsHiddenFiles(), this);
  calculationTask_ = analysis;
  connect(analysis, &SpaceLensAnalysis::finished, this, [this, analysis](const SpaceLensResult& result) {
    if (calculationTask_ != analysis) return;
    calculationTask_ = nullptr;
    analysis->deleteLater();
    showSpaceLens(result);
  });
  analysis->start();
}

void QuicklookViewController::showSpaceLens(const SpaceLensResult& result) {
  loadingSpinner_->hide();
  if (!result.listed) {
    breakdownLabel_->setText(QStringLiteral("Access denied or empty"));
    values_[1]->setText(QStringLiteral("0 KB"));
    return;
  }
  breakdownLabel_->hide();
  values_[1]->setText(ByteCountFormatter::fileSize(result.totalSize));
  sliceUrls_.clear();
  for (const SpaceLensEntry& entry : result.entries) sliceUrls_.push_back(entry.isOthers ? Url() : entry.url);
  delete spaceLensView_;
  spaceLensView_ = new SpaceLensView(result.entries);
  connect(spaceLensView_, &SpaceLensView::onItemClick, this, &QuicklookViewController::openSlice);
  // Rows whose names go above their figures (a narrow pane) make the chart taller than its usual
  // height; the preview area follows, and scrolls.
  const int usualHeight = SpaceLens::chartHeight(static_cast<int>(result.entries.size()));
  connect(spaceLensView_, &SpaceLensView::neededHeightChanged, this,
          [this, usualHeight](int height) { setPreviewHeight(std::max(usualHeight, height)); });
  chartContainer_->layout()->addWidget(spaceLensView_);
  chartContainer_->show();
  setPreviewHeight(std::max(usualHeight, spaceLensView_->neededHeight()));
}

void QuicklookViewController::openSlice(int index) {
  if (!currentItem_ || !currentItem_->isDirectory) return;
  if (index < 0 || index >= static_cast<int>(sliceUrls_.size())) return;
  // "Others" has no place of its own; a child is found by its own URL, not by its shown name.
  const Url child = sliceUrls_[static_cast<size_t>(index)];
  if (child.isEmpty()) return;
  Q_EMIT revealInActivePane(child);
}

void QuicklookViewController::handleHiddenFilesToggle() {
  if (!currentItem_ || currentItem_->url.path() == QLatin1String("/Recents")) return;
  updatePreview(currentItem_);
}

void QuicklookViewController::showProperties() {
  if (!currentItem_ || !currentItem_->url.isLocalFile()) return;
  ItemInfoWindow::showFor(currentItem_->url.path(), this);
}

}  // namespace korvale

#include "moc_QuicklookViewController.cpp"
