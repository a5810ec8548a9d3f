#include "sync/SyncRulesSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/Symbols.h"
#include "ui/Colors.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

struct SizeChoice {
  const char* title;
  qint64 bytes;  // 0: no limit
};
constexpr SizeChoice kSizeChoices[] = {
    {"No limit", 0}, {"100 MB", 104857600}, {"500 MB", 524288000}, {"1 GB", 1073741824}};

}  // namespace

SyncRulesSheet::SyncRulesSheet(const SyncRules& rules, QWidget* parent) : QDialog(parent), rules_(rules) {
  setWindowTitle(QStringLiteral("Filter Rules"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  auto* title = new QLabel(QStringLiteral("Filter Rules"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);

  hidden_ = new QCheckBox(QStringLiteral("Exclude hidden files (starting with .)"), this);
  connect(hidden_, &QCheckBox::toggled, this,
          [this](bool on) { change([on](SyncRules& r) { r.excludeHiddenFiles = on; }); });
  column->addWidget(hidden_);
  checksum_ = new QCheckBox(QStringLiteral("Use checksum comparison (SHA-256, slower but exact)"), this);
  connect(checksum_, &QCheckBox::toggled, this,
          [this](bool on) { change([on](SyncRules& r) { r.useChecksum = on; }); });
  column->addWidget(checksum_);

  auto* sizeRow = new QHBoxLayout;
  auto* sizeLabel = new QLabel(QStringLiteral("Skip files larger than:"), this);
  sizeRow->addWidget(sizeLabel);
  sizeRow->addStretch();
  size_ = new QComboBox(this);
  size_->setFixedWidth(120);
  for (const SizeChoice& choice : kSizeChoices) size_->addItem(QString::fromLatin1(choice.title), choice.bytes);
  sizeLabel->setBuddy(size_);
  connect(size_, &QComboBox::activated, this, [this](int index) {
    const qint64 bytes = size_->itemData(index).toLongLong();
    change([bytes](SyncRules& r) { r.maxFileSizeBytes = bytes == 0 ? std::nullopt : std::optional<qint64>(bytes); });
  });
  sizeRow->addWidget(size_);
  column->addLayout(sizeRow);
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));

  auto* patternsLabel = new QLabel(QStringLiteral("Exclude patterns:"), this);
  column->addWidget(patternsLabel);
  list_ = new QListWidget(this);
  list_->setFixedHeight(130);
  list_->setAlternatingRowColors(true);
  list_->setAccessibleName(QStringLiteral("Exclude patterns"));
  column->addWidget(list_);

  auto* addRow = new QHBoxLayout;
  field_ = new QLineEdit(this);
  field_->setPlaceholderText(QStringLiteral("Add pattern (e.g. *.tmp, node_modules)"));
  field_->setAccessibleName(QStringLiteral("Add pattern"));
  addRow->addWidget(field_, 1);
  add_ = new QPushButton(QStringLiteral("Add"), this);
  add_->setAutoDefault(false);
  connect(add_, &QPushButton::clicked, this, &SyncRulesSheet::addPattern);
  connect(field_, &QLineEdit::textChanged, this,
          [this](const QString& text) { add_->setEnabled(!WidgetText::trimmedBlanks(text).isEmpty()); });
  addRow->addWidget(add_);
  column->addLayout(addRow);

  auto* doneRow = new QHBoxLayout;
  doneRow->addStretch();
  done_ = new QPushButton(QStringLiteral("Done"), this);
  // Return in the pattern field adds nothing and does not close the sheet either.
  done_->setAutoDefault(false);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  doneRow->addWidget(done_);
  column->addLayout(doneRow);
  add_->setEnabled(false);
  refresh();
}

void SyncRulesSheet::change(const std::function<void(SyncRules&)>& edit) {
  SyncRules changed = rules_;
  edit(changed);
  if (changed == rules_) return;
  rules_ = changed;
  refresh();
  Q_EMIT rulesChanged(rules_);
}

void SyncRulesSheet::addPattern() {
  const QString pattern = WidgetText::trimmedBlanks(field_->text());
  field_->clear();
  if (pattern.isEmpty() || rules_.excludePatterns.contains(pattern)) return;
  change([&pattern](SyncRules& r) { r.excludePatterns.append(pattern); });
}

void SyncRulesSheet::removePattern(const QString& pattern) {
  change([&pattern](SyncRules& r) { r.excludePatterns.removeAll(pattern); });
}

void SyncRulesSheet::refresh() {
  const QSignalBlocker hiddenBlock(hidden_);
  const QSignalBlocker checksumBlock(checksum_);
  hidden_->setChecked(rules_.excludeHiddenFiles);
  checksum_->setChecked(rules_.useChecksum);
  // A stored limit that is none of the choices shows no choice until the user picks one.
  size_->setCurrentIndex(size_->findData(rules_.maxFileSizeBytes.value_or(0)));
  list_->clear();
  for (const QString& pattern : rules_.excludePatterns) {
    auto* item = new QListWidgetItem(list_);
    auto* row = new QWidget(list_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 0, 6, 0);
    auto* text = new QLabel(pattern, row);
    text->setTextFormat(Qt::PlainText);
    text->setFont(WidgetText::monospacedFont(text->font().pointSizeF()));
    layout->addWidget(text, 1);
    auto* remove = new QToolButton(row);
    remove->setAutoRaise(true);
    remove->setIcon(Symbols::tintedIcon(QStringLiteral("minus.circle.fill"), systemColor(SystemColor::red)));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setAccessibleName(QStringLiteral("Remove ") + pattern);
    // Queued: the list, this button included, is built anew by the removal.
    connect(
        remove, &QToolButton::clicked, this, [this, pattern] { removePattern(pattern); }, Qt::QueuedConnection);
    layout->addWidget(remove);
    item->setSizeHint(QSize(0, 26));
    item->setData(Qt::AccessibleTextRole, pattern);
    list_->setItemWidget(item, row);
  }
}

}  // namespace korvale

#include "moc_SyncRulesSheet.cpp"
