#include "tools/ChecksumViewController.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "platform/widgets/Alert.h"
#include "tools/ChecksumReport.h"
#include "tools/ChecksumRun.h"
#include "ui/Colors.h"
#include "ui/SegmentedControl.h"
#include "ui/WidgetText.h"

namespace korvale {

using WidgetText::monospacedFont;
using WidgetText::systemFont;

namespace {

constexpr int kFileColumn = 0;
constexpr int kChecksumColumn = 1;

}  // namespace

ChecksumViewController::ChecksumViewController(const FileItemList& files, QWidget* parent) : QDialog(parent) {
  for (const FileItemPtr& item : files)
    if (item && !item->isDirectory) files_.push_back(item);
  results_.resize(files_.size());
  chooseCsvPath = [](QWidget* owner) {
    return QFileDialog::getSaveFileName(owner, QStringLiteral("Export CSV"), QStringLiteral("checksums.csv"),
                                        QStringLiteral("Comma-separated text (*.csv)"));
  };
  setWindowTitle(QStringLiteral("File Checksum"));
  setWindowModality(Qt::WindowModal);
  setupUI();
  startComputation();
}

ChecksumViewController::~ChecksumViewController() {
  cancelRun();
}

void ChecksumViewController::setupUI() {
  resize(620, isSingleMode() ? 440 : 460);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(20, 20, 20, 20);
  root->setSpacing(0);

  auto* header = new QVBoxLayout;
  header->setSpacing(10);
  titleLabel_ = new QLabel(isSingleMode() ? QStringLiteral("File Checksum")
                                          : QStringLiteral("File Checksum  (") + QString::number(files_.size()) +
                                                QStringLiteral(" files)"));
  titleLabel_->setFont(systemFont(14, QFont::Bold));
  header->addWidget(titleLabel_);
  auto* algorithmRow = new QHBoxLayout;
  algorithmRow->setSpacing(8);
  auto* algorithmLabel = new QLabel(QStringLiteral("Algorithm:"));
  algorithmLabel->setFont(systemFont(13));
  algorithmRow->addWidget(algorithmLabel);
  QStringList algorithmTitles;
  for (ChecksumAlgorithm algorithm : Checksum::allCases) algorithmTitles << Checksum::rawValue(algorithm);
  algorithmControl_ = new SegmentedControl(algorithmTitles);
  algorithmControl_->setSelectedSegment(Checksum::indexOf(algorithm_));
  connect(algorithmControl_, &SegmentedControl::segmentClicked, this, &ChecksumViewController::algorithmChanged);
  algorithmRow->addWidget(algorithmControl_);
  algorithmRow->addStretch(1);
  header->addLayout(algorithmRow);
  root->addLayout(header);
  root->addSpacing(12);

  resultTable_ = new QTableWidget(static_cast<int>(files_.size()), 2);
  resultTable_->setHorizontalHeaderLabels({QStringLiteral("File"), Checksum::rawValue(algorithm_)});
  resultTable_->setAlternatingRowColors(true);
  resultTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  resultTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  resultTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  resultTable_->verticalHeader()->hide();
  resultTable_->verticalHeader()->setDefaultSectionSize(22);
  resultTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  resultTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  resultTable_->horizontalHeader()->setSectionsMovable(true);
  resultTable_->horizontalHeader()->setMinimumSectionSize(100);
  resultTable_->setColumnWidth(kFileColumn, 190);
  resultTable_->horizontalHeader()->setStretchLastSection(true);
  resultTable_->setFrameShape(QFrame::Box);
  resultTable_->setWordWrap(false);
  // Tab leaves the table for the buttons instead of walking its cells.
  resultTable_->setTabKeyNavigation(false);
  for (int row = 0; row < static_cast<int>(files_.size()); ++row) {
    auto* name = new QTableWidgetItem(files_[static_cast<size_t>(row)]->name);
    name->setFont(systemFont(12));
    resultTable_->setItem(row, kFileColumn, name);
    resultTable_->setItem(row, kChecksumColumn, new QTableWidgetItem);
  }
  resultTable_->setTextElideMode(Qt::ElideMiddle);
  if (isSingleMode()) {
    resultTable_->setFixedHeight(52);
    root->addWidget(resultTable_);
    root->addSpacing(14);
    root->addWidget(buildVerifySection());
    root->addStretch(1);
  } else {
    resultTable_->setMinimumHeight(120);
    root->addWidget(resultTable_, 1);
  }
  root->addSpacing(14);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  auto makeButton = [&](const QString& title, void (ChecksumViewController::*action)()) {
    auto* button = new QPushButton(title);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, action);
    buttons->addWidget(button);
    return button;
  };
  if (isSingleMode()) {
    copyHashBtn_ = makeButton(QStringLiteral("Copy Hash"), &ChecksumViewController::copySingleHash);
  } else {
    copySelectedBtn_ = makeButton(QStringLiteral("Copy Selected"), &ChecksumViewController::copySelected);
    copyAllBtn_ = makeButton(QStringLiteral("Copy All"), &ChecksumViewController::copyAll);
    exportCSVBtn_ = makeButton(QStringLiteral("Export CSV\u2026"), &ChecksumViewController::exportCSV);
  }
  buttons->addStretch(1);
  doneBtn_ = new QPushButton(QStringLiteral("Done"));
  doneBtn_->setDefault(true);
  connect(doneBtn_, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(doneBtn_);
  root->addLayout(buttons);
  if (verifyField_) {
    // A checksum typed or pasted is verified by Return, as one expects of the field being typed in;
    // an empty field leaves Return to Done.
    connect(verifyField_, &QLineEdit::textChanged, this, [this](const QString& text) {
      const bool typed = !ChecksumReport::normalizedPastedChecksum(text).isEmpty();
      doneBtn_->setDefault(!typed);
      verifyBtn_->setDefault(typed);
    });
  }
}

QWidget* ChecksumViewController::buildVerifySection() {
  auto* section = new QWidget;
  auto* stack = new QVBoxLayout(section);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  stack->addWidget(line);
  auto* title = new QLabel(QStringLiteral("Verify Integrity"));
  title->setFont(systemFont(12, QFont::Bold));
  stack->addWidget(title);
  auto* hint = new QLabel(QStringLiteral("Paste an expected checksum to compare:"));
  hint->setFont(systemFont(11));
  QPalette hintPalette = hint->palette();
  hintPalette.setColor(QPalette::WindowText, secondaryLabelColor(hintPalette));
  hint->setPalette(hintPalette);
  stack->addWidget(hint);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  verifyField_ = new QLineEdit;
  verifyField_->setPlaceholderText(QStringLiteral("Expected checksum\u2026"));
  verifyField_->setFont(monospacedFont(11));
  hint->setBuddy(verifyField_);  // names the field for a screen reader
  row->addWidget(verifyField_, 1);
  verifyBtn_ = new QPushButton(QStringLiteral("Verify"));
  verifyBtn_->setAutoDefault(false);
  connect(verifyBtn_, &QPushButton::clicked, this, &ChecksumViewController::verifyHash);
  row->addWidget(verifyBtn_);
  stack->addLayout(row);
  verifyResultLabel_ = new QLabel;
  verifyResultLabel_->setFont(systemFont(12, QFont::Medium));
  verifyResultLabel_->hide();
  stack->addWidget(verifyResultLabel_);
  return section;
}

void ChecksumViewController::startComputation() {
  cancelRun();
  for (Result& result : results_) result = Result{};
  updateButtons();
  for (int row = 0; row < static_cast<int>(files_.size()); ++row) updateRow(row);

  std::vector<Url> urls;
  for (const FileItemPtr& item : files_) urls.push_back(item->url);
  auto* run = new ChecksumRun(std::move(urls), algorithm_, this);
  run_ = run;
  // The run's results reach only its own rows: a replaced run is cancelled and deleted, so
  // nothing it still had on its way can stand in place of the new run's state.
  connect(run, &ChecksumRun::fileStarted, this, [this](int row) {
    results_[static_cast<size_t>(row)] = {State::computing, {}};
    updateRow(row);
  });
  connect(run, &ChecksumRun::fileProgressed, this, [this](int row, double fraction) {
    Result& result = results_[static_cast<size_t>(row)];
    if (result.state != State::computing) return;
    result.progress = fraction;
    updateRow(row);
  });
  connect(run, &ChecksumRun::fileFinished, this, [this](int row, bool ok, const QString& text) {
    results_[static_cast<size_t>(row)] = {ok ? State::done : State::failed, text};
    updateRow(row);
    updateButtons();
    if (row == 0 && std::exchange(verifyWhenDone_, false)) verifyHash();
  });
  connect(run, &ChecksumRun::finished, this, [this, run] {
    if (run_ == run) run_ = nullptr;
    run->deleteLater();
  });
  run->start();
}

void ChecksumViewController::cancelRun() {
  if (!run_) return;
  run_->cancel();
  run_->deleteLater();
  run_ = nullptr;
}

void ChecksumViewController::updateRow(int row) {
  QTableWidgetItem* cell = resultTable_->item(row, kChecksumColumn);
  const Result& result = results_[static_cast<size_t>(row)];
  const QPalette palette = resultTable_->palette();
  switch (result.state) {
    case State::pending:
      cell->setText(QStringLiteral("\u2014"));
      cell->setFont(systemFont(12));
      cell->setForeground(secondaryLabelColor(palette));
      break;
    case State::computing: {
      cell->setText(QStringLiteral("Computing\u2026"));
      cell->setFont(systemFont(12));
      cell->setForeground(secondaryLabelColor(palette));
      // A big file takes minutes: the cell fills from the left as the file is read, behind its text.
      QColor filled = palette.color(QPalette::Highlight);
      filled.setAlphaF(0.25f);
      QLinearGradient fill(0, 0, 1, 0);
      fill.setCoordinateMode(QGradient::ObjectBoundingMode);
      fill.setColorAt(0, filled);
      fill.setColorAt(result.progress, filled);
      fill.setColorAt(std::min(1.0, result.progress + 0.0001), Qt::transparent);
      fill.setColorAt(1, Qt::transparent);
      cell->setBackground(result.progress > 0 ? QBrush(fill) : QBrush());
      break;
    }
    case State::done:
      cell->setText(result.text);
      cell->setFont(monospacedFont(11));
      cell->setForeground(labelColor(palette));
      break;
    case State::failed:
      cell->setText(QStringLiteral("Error: ") + result.text);
      cell->setFont(systemFont(12));
      cell->setForeground(readableTint(systemColor(SystemColor::red), palette, QPalette::Base));
      break;
  }
  if (result.state != State::computing) cell->setBackground(QBrush());
  cell->setToolTip(result.state == State::done || result.state == State::failed ? cell->text() : QString());
}

bool ChecksumViewController::allDone() const {
  if (results_.empty()) return false;
  for (const Result& result : results_)
    if (result.state != State::done) return false;
  return true;
}

void ChecksumViewController::updateButtons() {
  const bool done = allDone();
  if (copyAllBtn_) copyAllBtn_->setEnabled(done);
  if (exportCSVBtn_) exportCSVBtn_->setEnabled(done);
  if (copyHashBtn_) copyHashBtn_->setEnabled(!results_.empty() && results_.front().state == State::done);
}

void ChecksumViewController::algorithmChanged(int index) {
  if (index < 0 || index >= static_cast<int>(Checksum::allCases.size())) return;
  algorithm_ = Checksum::allCases[static_cast<size_t>(index)];
  algorithmControl_->setSelectedSegment(index);
  verifyWhenDone_ = false;
  resultTable_->horizontalHeaderItem(kChecksumColumn)->setText(Checksum::rawValue(algorithm_));
  if (verifyResultLabel_) verifyResultLabel_->hide();
  startComputation();
}

void ChecksumViewController::copySingleHash() {
  if (results_.empty() || results_.front().state != State::done) return;
  QApplication::clipboard()->setText(results_.front().text);
}

void ChecksumViewController::copySelected() {
  const int row = resultTable_->currentRow();
  const QList<QTableWidgetItem*> selected = resultTable_->selectedItems();
  if (row < 0 || selected.isEmpty() || row >= static_cast<int>(results_.size())) return;
  const Result& result = results_[static_cast<size_t>(row)];
  if (result.state != State::done) return;
  QApplication::clipboard()->setText(result.text);
}

void ChecksumViewController::copyAll() {
  ChecksumReport::Rows rows;
  for (size_t i = 0; i < files_.size(); ++i)
    if (results_[i].state == State::done) rows.emplace_back(files_[i]->name, results_[i].text);
  if (rows.empty()) return;
  QApplication::clipboard()->setText(ChecksumReport::copyAllText(rows));
}

void ChecksumViewController::exportCSV() {
  const QString path = chooseCsvPath ? chooseCsvPath(this) : QString();
  if (path.isEmpty()) return;
  ChecksumReport::Rows rows;
  for (size_t i = 0; i < files_.size(); ++i)
    if (results_[i].state == State::done) rows.emplace_back(files_[i]->name, results_[i].text);
  const QString failure = ChecksumReport::writeCsv(path, ChecksumReport::csvText(rows, algorithm_));
  if (failure.isEmpty()) return;
  // A failed export is told; the user would otherwise trust a file that is not there.
  auto* alert = new Alert(QStringLiteral("Export Failed"), failure, {QStringLiteral("OK")});
  alert->beginSheet(this, [alert](int) { delete alert; });
}

void ChecksumViewController::verifyHash() {
  if (!verifyField_ || !verifyResultLabel_) return;
  const QString expected = ChecksumReport::normalizedPastedChecksum(verifyField_->text());
  if (expected.isEmpty()) return;
  if (results_.empty()) return;
  // Asked before the file's checksum is there: answered as soon as it is.
  verifyWhenDone_ = results_.front().state == State::computing || results_.front().state == State::pending;
  if (results_.front().state != State::done) return;
  const bool match = expected == results_.front().text;
  verifyResultLabel_->setText(match
                                  ? QStringLiteral("Checksums match \u2014 file is intact")
                                  : QStringLiteral("Checksums do NOT match \u2014 file may be corrupted or tampered"));
  QPalette palette = verifyResultLabel_->palette();
  palette.setColor(QPalette::WindowText,
                   readableTint(systemColor(match ? SystemColor::green : SystemColor::red), palette));
  verifyResultLabel_->setPalette(palette);
  verifyResultLabel_->show();
}

void ChecksumViewController::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  setMinimumSize(560, 360);
}

void ChecksumViewController::done(int result) {
  // Done, Escape or closing the sheet stops the run before its next file.
  cancelRun();
  QDialog::done(result);
}

}  // namespace korvale

#include "moc_ChecksumViewController.cpp"
