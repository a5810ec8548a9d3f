#include "tools/BatchRenameViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "files/operations/BatchRenamer.h"
#include "platform/BidiText.h"
#include "platform/NativeFileSystem.h"
#include "ui/Colors.h"

namespace korvale {

namespace {

constexpr int kRefreshDelayMs = 250;

QHBoxLayout* row(QVBoxLayout* stack, int spacing = 10) {
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(spacing);
  stack->addLayout(line);
  return line;
}

// NUL and other control characters are shown as visible symbols, not swallowed; bidirectional
// controls as their abbreviations, so that no name disguises its extension.
QString shown(const QString& name) {
  QString text = name;
  for (QChar& c : text)
    if (c.unicode() < 0x20) c = QChar(0x2400 + c.unicode());
  return BidiText::visibleControls(text);
}

}  // namespace

BatchRenameViewController::BatchRenameViewController(const FileItemList& itemsToRename, QWidget* parent)
    : QDialog(parent), itemsToRename_(itemsToRename) {
  setWindowTitle(QStringLiteral("Batch Rename"));
  setWindowModality(Qt::WindowModal);
  refreshDebounceTimer_ = new QTimer(this);
  refreshDebounceTimer_->setSingleShot(true);
  refreshDebounceTimer_->setInterval(kRefreshDelayMs);
  connect(refreshDebounceTimer_, &QTimer::timeout, this, &BatchRenameViewController::refreshPreview);
  setupUI();
  rebuildInputs();
  refreshPreview();
  // The keyboard starts in the rule's first field, where the user types; the window shows it there.
  if (findField_) findField_->setFocus();
}

void BatchRenameViewController::setupUI() {
  resize(620, 520);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(20, 20, 20, 20);
  root->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  auto* title = new QLabel(QStringLiteral("Batch Rename"));
  QFont bold = QApplication::font();
  bold.setPointSizeF(14);
  bold.setBold(true);
  title->setFont(bold);
  header->addWidget(title);
  modePopUp_ = new QComboBox;
  modePopUp_->addItems(BatchRenameLogic::modeTitles());
  connect(modePopUp_, &QComboBox::activated, this, &BatchRenameViewController::modeChanged);
  header->addWidget(modePopUp_);
  header->addStretch(1);
  root->addLayout(header);
  root->addSpacing(15);

  auto* inputs = new QWidget;
  inputsStack_ = new QVBoxLayout(inputs);
  inputsStack_->setContentsMargins(0, 0, 0, 0);
  inputsStack_->setSpacing(8);
  root->addWidget(inputs);
  root->addSpacing(6);

  warningLabel_ = new QLabel;
  QFont small = QApplication::font();
  small.setPointSizeF(11);
  warningLabel_->setFont(small);
  warningLabel_->setWordWrap(true);
  QPalette warningPalette = warningLabel_->palette();
  warningPalette.setColor(QPalette::WindowText, readableTint(systemColor(SystemColor::orange), warningPalette));
  warningLabel_->setPalette(warningPalette);
  warningLabel_->hide();
  root->addWidget(warningLabel_);
  root->addSpacing(8);

  previewTableView_ = new QTableWidget(0, 2);
  previewTableView_->setHorizontalHeaderLabels({QStringLiteral("Original Name"), QStringLiteral("New Name")});
  previewTableView_->setColumnWidth(0, 280);
  previewTableView_->setColumnWidth(1, 280);
  previewTableView_->horizontalHeader()->setStretchLastSection(true);
  previewTableView_->verticalHeader()->hide();
  previewTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  previewTableView_->setSelectionMode(QAbstractItemView::NoSelection);
  previewTableView_->setWordWrap(false);
  // Tab leaves the preview for the buttons instead of walking its cells, which show and take nothing.
  previewTableView_->setTabKeyNavigation(false);
  root->addWidget(previewTableView_, 1);
  root->addSpacing(15);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancelButton_);
  renameButton_ = new QPushButton(QStringLiteral("Rename"));
  // No default button (a dialog makes its first auto-default button its default): Return typed in a
  // field must not rename a whole selection by accident. Return with the keyboard on a button
  // presses it (keyPressEvent); Escape cancels (QDialog).
  renameButton_->setAutoDefault(false);
  connect(renameButton_, &QPushButton::clicked, this, &BatchRenameViewController::confirmRename);
  buttons->addWidget(renameButton_);
  root->addLayout(buttons);
}

QLineEdit* BatchRenameViewController::makeTextField(const QString& placeholder) {
  auto* field = new QLineEdit;
  field->setPlaceholderText(placeholder);
  field->setMinimumWidth(120);
  connect(field, &QLineEdit::textEdited, this, &BatchRenameViewController::textChanged);
  return field;
}

void BatchRenameViewController::rebuildInputs() {
  const int mode = static_cast<int>(parameters_.mode);
  for (QWidget* rows : modeRows_)
    if (rows) rows->hide();
  // A mode's rows are made anew; the controls of other modes stay, hidden and unread.
  delete modeRows_[mode];
  auto* container = new QWidget;
  auto* stack = new QVBoxLayout(container);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  modeRows_[mode] = container;
  // A row's label names the control after it, for a screen reader too.
  QLabel* lastLabel = nullptr;
  auto label = [&lastLabel](const QString& text) { return lastLabel = new QLabel(text); };
  auto named = [&lastLabel](QWidget* control) {
    if (lastLabel) lastLabel->setBuddy(control);
    return control;
  };
  auto check = [this](const QString& text, bool on) {
    auto* box = new QCheckBox(text);
    box->setChecked(on);
    connect(box, &QCheckBox::clicked, this, &BatchRenameViewController::inputChanged);
    return box;
  };
  auto popUp = [this](const QStringList& titles, int selected) {
    auto* box = new QComboBox;
    box->addItems(titles);
    box->setCurrentIndex(selected);
    connect(box, &QComboBox::activated, this, &BatchRenameViewController::inputChanged);
    return box;
  };

  switch (parameters_.mode) {
    case BatchRenameLogic::Mode::replaceText: {
      QHBoxLayout* first = row(stack);
      first->addWidget(label(QStringLiteral("Find:")));
      findField_ = makeTextField(QStringLiteral("Find"));
      first->addWidget(named(findField_), 1);
      first->addWidget(label(QStringLiteral("Replace:")));
      replaceField_ = makeTextField(QStringLiteral("Replace with"));
      first->addWidget(named(replaceField_), 1);
      QHBoxLayout* second = row(stack, 20);
      caseSensitiveCheck_ = check(QStringLiteral("Case Sensitive"), parameters_.caseSensitive);
      includeExtCheck_ = check(QStringLiteral("Include Extension"), parameters_.includeExtension);
      second->addWidget(caseSensitiveCheck_);
      second->addWidget(includeExtCheck_);
      second->addStretch(1);
      break;
    }
    case BatchRenameLogic::Mode::addText: {
      QHBoxLayout* first = row(stack);
      first->addWidget(label(QStringLiteral("Add:")));
      addField_ = makeTextField(QStringLiteral("Text to add"));
      first->addWidget(named(addField_), 1);
      addPosPopUp_ = popUp(BatchRenameLogic::addPositionTitles(), static_cast<int>(parameters_.addPosition));
      first->addWidget(addPosPopUp_);
      break;
    }
    case BatchRenameLogic::Mode::format: {
      QHBoxLayout* first = row(stack);
      first->addWidget(label(QStringLiteral("Format:")));
      formatTypePopUp_ = popUp(BatchRenameLogic::nameFormatTitles(), static_cast<int>(parameters_.formatType));
      first->addWidget(named(formatTypePopUp_));
      first->addWidget(label(QStringLiteral("Custom Name:")));
      formatNameField_ = makeTextField(QStringLiteral("Custom Name Format"));
      first->addWidget(named(formatNameField_), 1);
      QHBoxLayout* second = row(stack);
      second->addWidget(label(QStringLiteral("Start at:")));
      startNumField_ = makeTextField(QStringLiteral("1"));
      startNumField_->setMinimumWidth(0);
      startNumField_->setFixedWidth(50);
      second->addWidget(named(startNumField_));
      QLabel* digits = label(QStringLiteral("Digits:"));
      second->addWidget(digits);
      counterPaddingField_ = makeTextField(QStringLiteral("3"));
      counterPaddingField_->setMinimumWidth(0);
      counterPaddingField_->setFixedWidth(40);
      counterPaddingField_->setText(QString::number(parameters_.counterPadding));
      counterPaddingField_->setToolTip(QStringLiteral("Number of digits for counter (e.g. 3 \u2192 001)"));
      second->addWidget(named(counterPaddingField_));
      second->addStretch(1);
      // "Name and Index" writes the number plain: the digits count only for the counter, and are
      // offered only while it is chosen.
      const auto offerDigits = [this, digits] {
        const bool counter = formatTypePopUp_->currentIndex() == 1;
        digits->setEnabled(counter);
        counterPaddingField_->setEnabled(counter);
      };
      connect(formatTypePopUp_, &QComboBox::currentIndexChanged, this, offerDigits);
      offerDigits();
      break;
    }
  }
  inputsStack_->addWidget(container);
  // Rows made after the preview would otherwise come after it and the buttons in the Tab order.
  QWidget* previous = modePopUp_;
  for (QWidget* control : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!(control->focusPolicy() & Qt::TabFocus)) continue;
    setTabOrder(previous, control);
    previous = control;
  }
  setTabOrder(previous, previewTableView_);
}

std::optional<qint64> BatchRenameViewController::parseInteger(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  qsizetype start = (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')) ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (qsizetype i = start; i < text.size(); ++i)
    if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9')) return std::nullopt;
  bool ok = false;
  const qint64 value = (text.front() == QLatin1Char('+') ? text.mid(1) : text).toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

void BatchRenameViewController::readInputs() {
  using Mode = BatchRenameLogic::Mode;
  switch (parameters_.mode) {
    case Mode::replaceText:
      parameters_.findString = findField_ ? findField_->text() : QString();
      parameters_.replaceString = replaceField_ ? replaceField_->text() : QString();
      parameters_.caseSensitive = caseSensitiveCheck_ && caseSensitiveCheck_->isChecked();
      parameters_.includeExtension = includeExtCheck_ && includeExtCheck_->isChecked();
      break;
    case Mode::addText:
      parameters_.addString = addField_ ? addField_->text() : QString();
      parameters_.addPosition = addPosPopUp_ && addPosPopUp_->currentIndex() == 1
                                    ? BatchRenameLogic::AddPosition::beforeName
                                    : BatchRenameLogic::AddPosition::afterName;
      break;
    case Mode::format: {
      parameters_.formatType = formatTypePopUp_ && formatTypePopUp_->currentIndex() == 1
                                   ? BatchRenameLogic::NameFormat::nameAndCounter
                                   : BatchRenameLogic::NameFormat::nameAndIndex;
      parameters_.customFormatName = formatNameField_ ? formatNameField_->text() : QString();
      parameters_.startNumber = startNumField_ ? parseInteger(startNumField_->text()).value_or(1) : 1;
      const std::optional<qint64> padding =
          counterPaddingField_ ? parseInteger(counterPaddingField_->text()) : std::nullopt;
      parameters_.counterPadding = padding ? std::clamp<qint64>(*padding, 1, 10) : 3;
      break;
    }
  }
}

void BatchRenameViewController::modeChanged(int index) {
  const std::optional<BatchRenameLogic::Mode> mode = BatchRenameLogic::modeFromRaw(index);
  if (!mode) return;
  parameters_.mode = *mode;
  rebuildInputs();
  refreshPreview();
}

void BatchRenameViewController::inputChanged() {
  readInputs();
  refreshPreview();
}

void BatchRenameViewController::textChanged() {
  readInputs();
  scheduleRefresh();
}

void BatchRenameViewController::scheduleRefresh() {
  refreshDebounceTimer_->start();
}

void BatchRenameViewController::refreshPreview() {
  const std::vector<BatchRenameLogic::Rename> wanted = BatchRenameLogic::computeNewNames(itemsToRename_, parameters_);
  // Shown as the run will give them: a name still taken when its turn comes gets the run's suffix.
  previewData_ = BatchRenamer::plannedNames(wanted, [](const Url& path) {
    return path.isLocalFile() && NativeFileSystem::entryExists(NativeFileSystem::encode(path.path()));
  });
  validatePreview(wanted);
  const QPalette palette = previewTableView_->palette();
  previewTableView_->setRowCount(static_cast<int>(previewData_.size()));
  bool anyUsable = false;
  for (int i = 0; i < static_cast<int>(previewData_.size()); ++i) {
    const auto& [item, newName] = previewData_[static_cast<size_t>(i)];
    const bool changed = newName != item->name;
    const QString refusal = changed ? BatchRenameLogic::refusalReason(newName) : QString();
    if (changed && refusal.isEmpty()) anyUsable = true;
    // A screen reader reads the names as they are.
    auto* oldCell = new QTableWidgetItem(shown(item->name));
    oldCell->setData(Qt::AccessibleTextRole, item->name);
    oldCell->setForeground(changed ? labelColor(palette) : secondaryLabelColor(palette));
    previewTableView_->setItem(i, 0, oldCell);
    auto* newCell = new QTableWidgetItem;
    if (!refusal.isEmpty()) {
      // The reason stands on the row: this item keeps its name.
      // The name is isolated: right-to-left letters in it never take the reason's words in.
      newCell->setText(BidiText::isolated(shown(newName)) + QStringLiteral(" \u2014 ") + refusal);
      newCell->setData(Qt::AccessibleTextRole, newName + QStringLiteral(" \u2014 ") + refusal);
      newCell->setForeground(readableTint(systemColor(SystemColor::red), palette, QPalette::Base));
      newCell->setToolTip(refusal);
    } else {
      newCell->setText(shown(newName));
      newCell->setData(Qt::AccessibleTextRole, newName);
      newCell->setForeground(changed ? readableTint(systemColor(SystemColor::green), palette, QPalette::Base)
                                     : secondaryLabelColor(palette));
    }
    previewTableView_->setItem(i, 1, newCell);
  }
  renameButton_->setEnabled(anyUsable);
}

void BatchRenameViewController::validatePreview(const std::vector<BatchRenameLogic::Rename>& wanted) {
  const QString warning =
      BatchRenameLogic::warningText(itemsToRename_, parameters_, wanted, [](const Url& folder, const QString& name) {
        if (!folder.isLocalFile()) return false;
        return NativeFileSystem::entryExists(NativeFileSystem::encode(folder.appendingPathComponent(name).path()));
      });
  if (!warning.isEmpty()) warningLabel_->setText(warning);
  warningLabel_->setVisible(!warning.isEmpty());
}

void BatchRenameViewController::confirmRename() {
  // Exactly what the preview shows, even while a refresh of typing is pending.
  const std::vector<BatchRenameLogic::Rename> pairs = BatchRenameLogic::confirmedPairs(previewData_);
  if (!pairs.empty()) Q_EMIT performBatchRename(pairs);
  accept();
}

void BatchRenameViewController::keyPressEvent(QKeyEvent* event) {
  // Return on "Rename" right after a field's text was typed would otherwise rename by the preview of
  // the text before it, whose refresh waits for a pause in typing: the preview follows the fields first.
  const bool confirms = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (confirms && focusWidget() == cancelButton_) {
    reject();
    return;
  }
  if (confirms && focusWidget() == renameButton_) {
    if (refreshDebounceTimer_->isActive()) refreshPreview();
    if (renameButton_->isEnabled()) renameButton_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void BatchRenameViewController::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  setMinimumSize(600, 440);
}

}  // namespace korvale

#include "moc_BatchRenameViewController.cpp"
