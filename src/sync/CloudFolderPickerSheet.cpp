#include "sync/CloudFolderPickerSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "files/seams/CloudServices.h"
#include "platform/Dispatch.h"
#include "platform/Symbols.h"
#include "sync/SyncEndpoint.h"
#include "ui/Colors.h"
#include "ui/ElidedLabel.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {
enum PickerPage { pickerLoadingPage, pickerErrorPage, pickerEmptyPage, pickerListPage };
}  // namespace

CloudFolderPickerSheet::CloudFolderPickerSheet(const CloudPickerConfig& config, QWidget* parent)
    : QDialog(parent), config_(config) {
  setWindowTitle(cloudServiceName(config.provider));
  setWindowModality(Qt::WindowModal);
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 12, 20, 12);
  header->setSpacing(10);
  header->addWidget(
      WidgetText::symbolLabel(cloudServiceIconName(config.provider), 18, palette().color(QPalette::Highlight), this));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(1);
  auto* name = new QLabel(cloudServiceName(config.provider), this);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  titles->addWidget(name);
  path_ = new ElidedLabel(QString(), this);
  path_->setElideMode(Qt::ElideMiddle);
  WidgetText::setTextColor(path_, secondaryLabelColor(palette()));
  titles->addWidget(path_);
  header->addLayout(titles, 1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  header->addWidget(cancel_);
  column->addLayout(header);
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));

  body_ = new QStackedWidget(this);
  auto* loading = new QWidget(body_);
  auto* loadingColumn = new QVBoxLayout(loading);
  loadingColumn->addStretch();
  auto* spinner = new QProgressBar(loading);
  spinner->setRange(0, 0);
  spinner->setMaximumWidth(120);
  spinner->setTextVisible(false);
  spinner->setAccessibleName(QStringLiteral("Loading"));
  loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* loadingText = new QLabel(QStringLiteral("Loading\u2026"), loading);
  WidgetText::setTextColor(loadingText, secondaryLabelColor(palette()));
  loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
  loadingColumn->addStretch();
  body_->addWidget(loading);

  auto* failure = new QWidget(body_);
  auto* failureColumn = new QVBoxLayout(failure);
  failureColumn->setContentsMargins(30, 30, 30, 30);
  failureColumn->setSpacing(10);
  failureColumn->addStretch();
  failureColumn->addWidget(WidgetText::symbolLabel(QStringLiteral("exclamationmark.triangle"), 32,
                                                   systemColor(SystemColor::orange), failure),
                           0, Qt::AlignHCenter);
  errorText_ = new QLabel(failure);
  errorText_->setTextFormat(Qt::PlainText);  // the drive's answer
  errorText_->setWordWrap(true);
  errorText_->setAlignment(Qt::AlignCenter);
  WidgetText::setTextColor(errorText_, secondaryLabelColor(palette()));
  failureColumn->addWidget(errorText_);
  retry_ = new QPushButton(QStringLiteral("Retry"), failure);
  retry_->setFlat(true);
  retry_->setAutoDefault(false);
  connect(retry_, &QPushButton::clicked, this, &CloudFolderPickerSheet::loadFolder);
  failureColumn->addWidget(retry_, 0, Qt::AlignHCenter);
  failureColumn->addStretch();
  body_->addWidget(failure);

  emptyText_ = new QLabel(QStringLiteral("No sub-folders"), body_);
  emptyText_->setAlignment(Qt::AlignCenter);
  WidgetText::setTextColor(emptyText_, secondaryLabelColor(palette()));
  body_->addWidget(emptyText_);

  list_ = new QListWidget(body_);
  list_->setAccessibleName(QStringLiteral("Folders"));
  list_->setFrameShape(QFrame::NoFrame);
  // One click opens a folder, as a row of a file browser's column does; Return does too.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { openFolder(list_->row(item)); });
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { openFolder(list_->row(item)); });
  body_->addWidget(list_);
  column->addWidget(body_, 1);
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(20, 10, 20, 10);
  back_ = new QPushButton(Symbols::icon(QStringLiteral("chevron.left")), QStringLiteral("Back"), this);
  back_->setFlat(true);
  back_->setAutoDefault(false);
  connect(back_, &QPushButton::clicked, this, &CloudFolderPickerSheet::goBack);
  footer->addWidget(back_);
  footer->addStretch();
  select_ = new QPushButton(QStringLiteral("Select This Folder"), this);
  select_->setDefault(true);
  connect(select_, &QPushButton::clicked, this, &CloudFolderPickerSheet::selectFolder);
  footer->addWidget(select_);
  column->addLayout(footer);

  refresh();
  loadFolder();
}

CloudFolderPickerSheet::~CloudFolderPickerSheet() {
  *alive_ = false;
}

Url CloudFolderPickerSheet::rootURL() const {
  return cloudItemURL(config_.provider, config_.accountID, QStringLiteral("root"));
}

Url CloudFolderPickerSheet::currentURL() const {
  return navStack_.empty() ? rootURL() : navStack_.back().url;
}

QString CloudFolderPickerSheet::pathText() const {
  if (navStack_.empty()) return QStringLiteral("Root");
  QStringList names;
  for (const Level& level : navStack_) names << level.name;
  return names.join(QStringLiteral(" \u203a "));
}

QString CloudFolderPickerSheet::bodyText() const {
  switch (body_->currentIndex()) {
    case pickerLoadingPage:
      return QStringLiteral("Loading\u2026");
    case pickerErrorPage:
      return errorText_->text();
    case pickerEmptyPage:
      return emptyText_->text();
    default:
      return {};
  }
}

void CloudFolderPickerSheet::loadFolder() {
  const Url url = currentURL();
  CloudServices* services = CloudServices::installed();
  const StorageType type = StorageType::fromUrl(url);
  StorageProvider* client = services && type.isCloud() ? services->provider(type.provider) : nullptr;
  if (!client) {
    errorMsg_ = QStringLiteral("Cloud provider not available. Please log in first.");
    refresh();
    return;
  }
  isLoading_ = true;
  errorMsg_.reset();
  refresh();
  client->listFolder(url, [this, alive = alive_](StorageProvider::ListResult result) {
    runOnMain([this, alive, result = std::move(result)] {
      if (!*alive) return;
      isLoading_ = false;
      if (const Error* error = std::get_if<Error>(&result)) {
        errorMsg_ = error->message;
      } else {
        items_.clear();
        for (const FileItemPtr& item : std::get<FileItemList>(result))
          if (item->isDirectory) items_.push_back(item);
      }
      refresh();
    });
  });
}

void CloudFolderPickerSheet::openFolder(int row) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  const FileItemPtr item = items_[static_cast<size_t>(row)];
  navStack_.push_back({item->name, item->url});
  loadFolder();
}

void CloudFolderPickerSheet::goBack() {
  if (navStack_.empty()) return;
  navStack_.pop_back();
  loadFolder();
}

void CloudFolderPickerSheet::selectFolder() {
  const StorageType type = StorageType::fromUrl(currentURL());
  const QString folderID = type.isCloud() ? type.remoteID : QStringLiteral("root");
  if (config_.onSelect) config_.onSelect(folderID, pathText());
  accept();
}

void CloudFolderPickerSheet::refresh() {
  path_->setText(pathText());
  back_->setVisible(!navStack_.empty());
  if (isLoading_) {
    body_->setCurrentIndex(pickerLoadingPage);
  } else if (errorMsg_) {
    errorText_->setText(*errorMsg_);
    body_->setCurrentIndex(pickerErrorPage);
  } else if (items_.empty()) {
    body_->setCurrentIndex(pickerEmptyPage);
  } else {
    list_->clear();
    for (const FileItemPtr& item : items_) {
      auto* row = new QListWidgetItem(Symbols::tintedIcon(QStringLiteral("folder.fill"), folderSymbolColor()),
                                      item->name, list_);
      row->setToolTip(item->name);
    }
    body_->setCurrentIndex(pickerListPage);
  }
}

}  // namespace korvale

#include "moc_CloudFolderPickerSheet.cpp"
