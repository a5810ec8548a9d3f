#include "sync/FolderPickerSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>

#include "platform/Dispatch.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"
#include "ui/ElidedLabel.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {
enum PickerPage { pickerLoadingPage, pickerErrorPage, pickerEmptyPage, pickerListPage };
}  // namespace

FolderPickerSheet::FolderPickerSheet(const QString& title, const QString& iconName, Folder top, QWidget* parent)
    : QDialog(parent), top_(std::move(top)) {
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 12, 20, 12);
  header->setSpacing(10);
  header->addWidget(WidgetText::symbolLabel(iconName, 18, palette().color(QPalette::Highlight), this));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(1);
  auto* name = new QLabel(title, this);
  name->setTextFormat(Qt::PlainText);  // a server's name as the user gave it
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
  errorText_->setTextFormat(Qt::PlainText);  // the drive's or the server's answer
  errorText_->setWordWrap(true);
  errorText_->setAlignment(Qt::AlignCenter);
  WidgetText::setTextColor(errorText_, secondaryLabelColor(palette()));
  failureColumn->addWidget(errorText_);
  retry_ = new QPushButton(QStringLiteral("Retry"), failure);
  retry_->setFlat(true);
  retry_->setAutoDefault(false);
  connect(retry_, &QPushButton::clicked, this, &FolderPickerSheet::loadFolder);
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
  connect(back_, &QPushButton::clicked, this, &FolderPickerSheet::goBack);
  footer->addWidget(back_);
  footer->addStretch();
  select_ = new QPushButton(QStringLiteral("Select This Folder"), this);
  select_->setDefault(true);
  connect(select_, &QPushButton::clicked, this, &FolderPickerSheet::selectFolder);
  footer->addWidget(select_);
  column->addLayout(footer);

  refresh();
}

FolderPickerSheet::~FolderPickerSheet() {
  *alive_ = false;
}

const FolderPickerSheet::Folder& FolderPickerSheet::currentFolder() const {
  return navStack_.empty() ? top_ : navStack_.back();
}

QString FolderPickerSheet::pathText() const {
  if (navStack_.empty()) return QStringLiteral("Root");
  QStringList names;
  for (const Folder& level : navStack_) names << level.name;
  return names.join(QStringLiteral(" \u203a "));
}

QString FolderPickerSheet::bodyText() const {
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

void FolderPickerSheet::setNavStack(std::vector<Folder> folders) {
  navStack_ = std::move(folders);
  refresh();
}

void FolderPickerSheet::showFailure(const QString& message) {
  ++listing_;
  isLoading_ = false;
  errorMsg_ = message;
  refresh();
}

void FolderPickerSheet::loadFolder() {
  isLoading_ = true;
  errorMsg_.reset();
  refresh();
  const quint64 number = ++listing_;
  // The sheet's thread is taken now: the answer may come on a worker after the sheet is gone.
  list(currentFolder(), [this, alive = alive_, number, home = thread()](Listing result) {
    auto show = [this, alive, number, result = std::move(result)] {
      if (!*alive || number != listing_) return;
      isLoading_ = false;
      if (const QString* error = std::get_if<QString>(&result))
        errorMsg_ = *error;
      else
        folders_ = std::get<std::vector<Folder>>(result);
      refresh();
    };
    // An answer given at once (nothing to list from) shows at once.
    if (QThread::currentThread() == home)
      show();
    else
      runOnMain(std::move(show));
  });
}

void FolderPickerSheet::openFolder(int row) {
  if (row < 0 || row >= static_cast<int>(folders_.size())) return;
  if (!folders_[static_cast<size_t>(row)].note.isEmpty()) return;
  navStack_.push_back(folders_[static_cast<size_t>(row)]);
  loadFolder();
}

void FolderPickerSheet::goBack() {
  if (navStack_.empty()) return;
  navStack_.pop_back();
  loadFolder();
}

void FolderPickerSheet::selectFolder() {
  choose(currentFolder());
  accept();
}

void FolderPickerSheet::refresh() {
  path_->setText(pathText());
  back_->setVisible(!navStack_.empty());
  if (isLoading_) {
    body_->setCurrentIndex(pickerLoadingPage);
  } else if (errorMsg_) {
    errorText_->setText(*errorMsg_);
    body_->setCurrentIndex(pickerErrorPage);
  } else if (folders_.empty()) {
    body_->setCurrentIndex(pickerEmptyPage);
  } else {
    list_->clear();
    for (const Folder& folder : folders_) {
      const QString text = folder.note.isEmpty() ? folder.name : folder.name + QStringLiteral(" \u2014 ") + folder.note;
      auto* row =
          new QListWidgetItem(Symbols::tintedIcon(QStringLiteral("folder.fill"), folderSymbolColor()), text, list_);
      row->setToolTip(text);
      // Shown, so that the user sees why the folder is not there to choose, but greyed and passed
      // over by the keys.
      if (!folder.note.isEmpty()) row->setFlags(row->flags() & ~Qt::ItemIsEnabled);
    }
    body_->setCurrentIndex(pickerListPage);
  }
}

}  // namespace korvale

#include "moc_FolderPickerSheet.cpp"
