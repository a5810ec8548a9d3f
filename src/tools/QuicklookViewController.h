// The Quick Look pane: the narrow column at the right of a tab that shows the one item last handed
// to it: a preview area at the top (a picture, the first page of a PDF, the start of a text, a
// player for audio and video that waits to be started, the type icon, or for a folder the Space
// Lens chart) and, at the bottom, the name, the Type/Size/Created/Modified grid and a
// "Properties" button. Each updatePreview starts from scratch: the previous preview's work is
// cancelled and late results of it are dropped.
#pragma once

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "files/model/FileItem.h"
#include "tools/QuicklookMediaPlayer.h"
#include "tools/QuicklookPreviewLoader.h"

class QLabel;
class QMediaPlayer;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;

namespace korvale {

class ElidedLabel;
class SpaceLensAnalysis;
class SpaceLensView;
struct SpaceLensResult;

class QuicklookViewController : public QWidget {
  Q_OBJECT
 public:
  static inline const QString placeholderText = QStringLiteral("Select an item to see details.");
  static inline const QString recentsText = QStringLiteral("Folder visualizer is not available for Recents.");

  explicit QuicklookViewController(QWidget* parent = nullptr);
  ~QuicklookViewController() override;

  // Null shows the placeholder; a file its preview and properties; a folder its Space Lens chart.
  void updatePreview(const FileItemPtr& item);
  FileItemPtr item() const { return currentItem_; }

  // What the preview area shows now (icon while a picture or text is still loading).
  PreviewKind previewKind() const { return previewKind_; }
  bool isLoadingPreview() const { return loading_; }

  // The pane's widgets are made before it first shows, or by the first of these that is asked.
  QLabel* defaultLabel();
  ElidedLabel* nameLabel();
  // The value cell of a grid row: 0 Type, 1 Size, 2 Created, 3 Modified.
  ElidedLabel* valueLabel(int row);
  QLabel* previewImageView();
  // The media player of the audio or video file shown, or null; the view holds its picture and its
  // controls (play/pause and position).
  QMediaPlayer* avPlayer() const { return avPlayer_ ? avPlayer_->mediaPlayer() : nullptr; }
  QWidget* videoPlayerView();
  QToolButton* playButton();
  QPlainTextEdit* textView();
  QLabel* breakdownLabel();
  QProgressBar* loadingSpinner();
  QPushButton* propertiesButton();
  QWidget* topContainerView();
  SpaceLensView* spaceLensView() const { return spaceLensView_; }
  QScrollArea* scrollView();

  void setVisible(bool visible) override;

  // Opens the file manager's properties window for the item shown.
  void showProperties();

 Q_SIGNALS:
  // Asks the owner to show the item in the active pane (its parent folder, the item selected).
  void revealInActivePane(const korvale::Url& url);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void makeContent();
  void reset();
  void showMediaPlayer(const Url& url);
  void releaseMediaPlayer();
  void showPlayState(bool playing);
  void showFilePreview(const FileItemPtr& item);
  void applyPreview(const PreviewContent& content);
  void analyzeFolder(const FileItemPtr& item);
  void showSpaceLens(const SpaceLensResult& result);
  void openSlice(int index);
  void handleHiddenFilesToggle();
  void showIcon(const QIcon& icon);
  void setPreviewHeight(int height);
  int filePreviewHeight() const;
  void showPreviewImage();

  FileItemPtr currentItem_;
  quint64 generation_ = 0;  // tags each item's background work; late results of older ones drop
  QPointer<SpaceLensAnalysis> calculationTask_;
  std::vector<Url> sliceUrls_;
  PreviewKind previewKind_ = PreviewKind::icon;
  // The decoded picture of an image preview, scaled anew whenever the pane changes width.
  QImage previewImage_;
  bool loading_ = false;
  bool contentMade_ = false;

  QLabel* defaultLabel_ = nullptr;
  QScrollArea* scrollView_ = nullptr;
  QWidget* topContainerView_ = nullptr;
  QLabel* previewImageView_ = nullptr;
  std::unique_ptr<QuicklookMediaPlayer> avPlayer_;
  QWidget* videoPlayerView_ = nullptr;
  QWidget* videoSurface_ = nullptr;  // made by the previewers' module for the first video
  QToolButton* playButton_ = nullptr;
  QSlider* positionSlider_ = nullptr;
  bool playing_ = false;
  QPlainTextEdit* textView_ = nullptr;
  QWidget* chartContainer_ = nullptr;
  SpaceLensView* spaceLensView_ = nullptr;
  QProgressBar* loadingSpinner_ = nullptr;
  QWidget* bottomStackView_ = nullptr;
  QLabel* breakdownLabel_ = nullptr;
  ElidedLabel* nameLabel_ = nullptr;
  ElidedLabel* values_[4] = {nullptr, nullptr, nullptr, nullptr};
  QPushButton* propertiesButton_ = nullptr;
};

}  // namespace korvale
