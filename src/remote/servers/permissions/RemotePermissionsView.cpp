#include "remote/servers/permissions/RemotePermissionsView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/Symbols.h"
#include "ui/Colors.h"
#include "ui/ElidedLabel.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

constexpr int kPermissionMasks[9] = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};

const char* const kRowLabels[3] = {"Owner", "Group", "Other"};
const char* const kColumnLabels[3] = {"Read", "Write", "Execute"};

struct Preset {
  const char* label;
  const char* digits;
};
const Preset kPresets[] = {
    {"755  rwxr-xr-x  (executable)", "755"},   {"644  rw-r--r--  (file)", "644"},
    {"700  rwx------  (private exec)", "700"}, {"600  rw-------  (private file)", "600"},
    {"777  rwxrwxrwx  (world-write)", "777"},  {"444  r--r--r--  (read-only)", "444"},
};

QString keptBitsText(int special) {
  QStringList names;
  if (special & 4) names << QStringLiteral("set-user-ID");
  if (special & 2) names << QStringLiteral("set-group-ID");
  if (special & 1) names << QStringLiteral("sticky");
  return QStringLiteral("Keeps ") + names.join(QStringLiteral(", ")) + QStringLiteral(" (type 4 digits to change)");
}

}  // namespace

QString RemotePermissionsView::octalString(const std::array<bool, 9>& bits) {
  int mode = 0;
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) mode |= kPermissionMasks[i];
  return QStringLiteral("%1").arg(mode, 3, 8, QLatin1Char('0'));
}

std::array<bool, 9> RemotePermissionsView::bits(int mode) {
  std::array<bool, 9> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (mode & kPermissionMasks[i]) != 0;
  return out;
}

RemotePermissionsView::RemotePermissionsView(const std::optional<QString>& permissions, const QString& itemName,
                                             QWidget* parent)
    : QDialog(parent) {
  // The nine letters after the type letter, as a listing prints them.
  QString text = permissions.value_or(QString());
  if (text.size() >= 10)
    text = text.mid(1, 9);
  else if (text.size() != 9)
    text = QStringLiteral("rw-r--r--");
  for (int i = 0; i < 9; ++i) {
    const QChar c = text.at(i);
    // In an execute place "s" and "t" say: executable, and set-id (sticky); "S" and "T" the same
    // bit without execute.
    bits_[std::size_t(i)] = c != u'-' && c != u'S' && c != u'T';
    if (i == 2 && (c == u's' || c == u'S')) specialBits_ |= 4;
    if (i == 5 && (c == u's' || c == u'S')) specialBits_ |= 2;
    if (i == 8 && (c == u't' || c == u'T')) specialBits_ |= 1;
  }

  setWindowTitle(QStringLiteral("Set Permissions"));
  setWindowModality(Qt::WindowModal);
  resize(380, 320);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 20, 20, 20);
  outer->setSpacing(16);

  auto* header = new QHBoxLayout();
  header->setSpacing(10);
  header->addWidget(
      WidgetText::symbolLabel(QStringLiteral("lock.shield"), 22, palette().color(QPalette::Highlight), this));
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  auto* title = new QLabel(QStringLiteral("Set Permissions"), this);
  title->setFont(WidgetText::systemFont(13, QFont::DemiBold));
  auto* name = new ElidedLabel(itemName, this);
  name->setElideMode(Qt::ElideMiddle);
  name->setFont(WidgetText::systemFont(10));
  WidgetText::setTextColor(name, secondaryLabelColor(palette()));
  titles->addWidget(title);
  titles->addWidget(name);
  header->addLayout(titles, 1);
  outer->addLayout(header);
  outer->addWidget(new SeparatorLine(Qt::Horizontal, this));

  auto* gridFrame = new QFrame(this);
  gridFrame->setAutoFillBackground(true);
  gridFrame->setBackgroundRole(QPalette::Base);
  auto* grid = new QGridLayout(gridFrame);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(6);
  grid->setColumnMinimumWidth(0, 72);
  for (int column = 0; column < 3; ++column) {
    auto* label = new QLabel(QString::fromLatin1(kColumnLabels[column]), gridFrame);
    label->setFont(WidgetText::systemFont(10));
    label->setAlignment(Qt::AlignCenter);
    WidgetText::setTextColor(label, secondaryLabelColor(palette()));
    grid->addWidget(label, 0, column + 1);
    grid->setColumnStretch(column + 1, 1);
  }
  for (int row = 0; row < 3; ++row) {
    auto* label = new QLabel(QString::fromLatin1(kRowLabels[row]), gridFrame);
    label->setFont(WidgetText::systemFont(13));
    grid->addWidget(label, row + 1, 0);
    for (int column = 0; column < 3; ++column) {
      auto* box = new QCheckBox(gridFrame);
      box->setAccessibleName(QString::fromLatin1(kRowLabels[row]) + u' ' + QString::fromLatin1(kColumnLabels[column]));
      const std::size_t index = std::size_t(row * 3 + column);
      boxes_[index] = box;
      grid->addWidget(box, row + 1, column + 1, Qt::AlignCenter);
      connect(box, &QCheckBox::toggled, this, [this, index](bool on) {
        bits_[index] = on;
        const QSignalBlocker block(octal_);
        octal_->setText(octalString(bits_));
        handleOctalInput(octal_->text());
      });
    }
  }
  outer->addWidget(gridFrame);
  outer->addWidget(new SeparatorLine(Qt::Horizontal, this));

  auto* octalRow = new QHBoxLayout();
  octalRow->setSpacing(12);
  auto* octalLabel = new QLabel(QStringLiteral("Octal:"), this);
  octalLabel->setFont(WidgetText::monospacedFont(13));
  octalRow->addWidget(octalLabel);
  octal_ = new QLineEdit(octalString(bits_), this);
  octal_->setPlaceholderText(QStringLiteral("e.g. 755"));
  octal_->setFont(WidgetText::monospacedFont(13));
  octal_->setFixedWidth(72);
  octal_->setAccessibleName(QStringLiteral("Octal"));
  octalLabel->setBuddy(octal_);
  connect(octal_, &QLineEdit::textChanged, this, &RemotePermissionsView::handleOctalInput);
  octalRow->addWidget(octal_);
  hint_ = new QLabel(QStringLiteral("3 digits, 0\u20137"), this);
  hint_->setFont(WidgetText::systemFont(10));
  WidgetText::setTextColor(hint_, systemColor(SystemColor::red));
  octalRow->addWidget(hint_);
  octalRow->addStretch(1);
  presets_ = new QToolButton(this);
  presets_->setText(QStringLiteral("Presets"));
  presets_->setAutoRaise(true);
  presets_->setPopupMode(QToolButton::InstantPopup);
  presets_->setFixedWidth(80);
  auto* menu = new QMenu(presets_);
  for (const Preset& preset : kPresets) {
    const QString digits = QString::fromLatin1(preset.digits);
    menu->addAction(QString::fromLatin1(preset.label), this, [this, digits] { applyPreset(digits); });
  }
  presets_->setMenu(menu);
  octalRow->addWidget(presets_);
  outer->addLayout(octalRow);
  kept_ = new QLabel(keptBitsText(specialBits_), this);
  kept_->setFont(WidgetText::systemFont(10));
  WidgetText::setTextColor(kept_, secondaryLabelColor(palette()));
  outer->addWidget(kept_);

  auto* footer = new QHBoxLayout();
  footer->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  apply_ = new QPushButton(QStringLiteral("Apply"), this);
  apply_->setDefault(true);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, [this] {
    if (!octalValid_) return;
    const QString mode = modeToApply();
    accept();
    Q_EMIT applied(mode);
  });
  footer->addWidget(cancel_);
  footer->addWidget(apply_);
  outer->addLayout(footer);

  showBits();
  handleOctalInput(octal_->text());
}

RemotePermissionsView* RemotePermissionsView::present(const std::optional<QString>& permissions,
                                                      const QString& itemName, QWidget* parent,
                                                      std::function<void(const QString&)> onApply) {
  auto* sheet = new RemotePermissionsView(permissions, itemName, parent ? parent->window() : nullptr);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  if (onApply) connect(sheet, &RemotePermissionsView::applied, sheet, std::move(onApply));
  sheet->open();
  return sheet;
}

QString RemotePermissionsView::modeToApply() const {
  const QString digits = octal_->text();
  if (digits.size() == 3 && specialBits_ != 0) return QString::number(specialBits_) + digits;
  return digits;
}

void RemotePermissionsView::handleOctalInput(const QString& text) {
  // Only a mode the grid can show is ever applied: three or four octal digits and nothing else.
  static const QRegularExpression octalMode(QStringLiteral("^[0-7]{3,4}$"));
  octalValid_ = octalMode.match(text).hasMatch();
  if (octalValid_) {
    bits_ = bits(text.toInt(nullptr, 8));
    showBits();
  }
  WidgetText::setTextColor(octal_, octalValid_ ? labelColor(palette()) : systemColor(SystemColor::red));
  hint_->setVisible(!octalValid_);
  kept_->setVisible(octalValid_ && specialBits_ != 0 && text.size() == 3);
  apply_->setEnabled(octalValid_);
}

void RemotePermissionsView::applyPreset(const QString& digits) {
  octal_->setText(digits);
}

void RemotePermissionsView::showBits() {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const QSignalBlocker block(boxes_[i]);
    boxes_[i]->setChecked(bits_[i]);
  }
}

}  // namespace korvale

#include "moc_RemotePermissionsView.cpp"
