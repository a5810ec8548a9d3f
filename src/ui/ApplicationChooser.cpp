#include "ui/ApplicationChooser.h"

#include <QCollator>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvale {

namespace {
constexpr int kApplicationIndexRole = Qt::UserRole + 1;
constexpr int kApplicationIconSize = 24;
}  // namespace

QIcon ApplicationChooser::iconFor(const DesktopEntry& application) {
  const QString name = application.iconName();
  if (QFileInfo(name).isAbsolute()) {
    if (QFileInfo(name).isFile()) return QIcon(name);
  } else if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
    return QIcon::fromTheme(name);
  }
  return QIcon::fromTheme(QStringLiteral("application-x-executable"));
}

ApplicationChooser::ApplicationChooser(std::vector<DesktopEntry> applications, const QString& fileName, QWidget* parent)
    : QDialog(parent) {
  std::erase_if(applications, [](const DesktopEntry& application) { return application.noDisplay(); });
  // By name as people read them: "gedit" beside "GIMP", "Editor 2" before "Editor 10".
  // The C locale collates by code point and ignores numeric mode: names then sort as in English.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setNumericMode(true);
  std::stable_sort(applications.begin(), applications.end(), [&](const DesktopEntry& a, const DesktopEntry& b) {
    return collator.compare(a.name(), b.name()) < 0;
  });
  applications_ = std::move(applications);

  setWindowTitle(QStringLiteral("Choose Application"));
  auto* column = new QVBoxLayout(this);
  auto* prompt = new QLabel(QStringLiteral("Choose an application to open \u201C%1\u201D.").arg(fileName));
  prompt->setWordWrap(true);
  prompt->setTextFormat(Qt::PlainText);
  column->addWidget(prompt);
  filter_ = new QLineEdit;
  filter_->setPlaceholderText(QStringLiteral("Search"));
  filter_->setAccessibleName(QStringLiteral("Search applications"));
  filter_->setClearButtonEnabled(true);
  column->addWidget(filter_);
  list_ = new QListWidget;
  list_->setAccessibleName(QStringLiteral("Applications"));
  list_->setIconSize(QSize(kApplicationIconSize, kApplicationIconSize));
  list_->setUniformItemSizes(true);
  for (size_t i = 0; i < applications_.size(); ++i) {
    const DesktopEntry& application = applications_[i];
    auto* row = new QListWidgetItem(iconFor(application), application.name(), list_);
    row->setData(kApplicationIndexRole, static_cast<int>(i));
    row->setToolTip(application.id());
  }
  column->addWidget(list_, 1);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
  column->addWidget(buttons_);
  resize(420, 480);

  connect(filter_, &QLineEdit::textChanged, this, &ApplicationChooser::applyFilter);
  connect(list_, &QListWidget::itemSelectionChanged, this, &ApplicationChooser::selectionChanged);
  connect(list_, &QListWidget::itemActivated, this, [this] {
    if (chosenApplication()) accept();
  });
  connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
    if (chosenApplication()) accept();
  });
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  selectionChanged();
  filter_->setFocus();
}

std::optional<DesktopEntry> ApplicationChooser::chosenApplication() const {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty() || selected.first()->isHidden()) return std::nullopt;
  return applications_[static_cast<size_t>(selected.first()->data(kApplicationIndexRole).toInt())];
}

QStringList ApplicationChooser::shownNames() const {
  QStringList names;
  for (int i = 0; i < list_->count(); ++i)
    if (!list_->item(i)->isHidden()) names << list_->item(i)->text();
  return names;
}

void ApplicationChooser::applyFilter(const QString& text) {
  const QString wanted = text.trimmed();
  QListWidgetItem* first = nullptr;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* row = list_->item(i);
    row->setHidden(!wanted.isEmpty() && !row->text().contains(wanted, Qt::CaseInsensitive));
    if (!row->isHidden() && !first) first = row;
  }
  // Typing narrows to what the user means: the first match is ready for Return.
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty() || selected.first()->isHidden()) list_->setCurrentItem(first);
  selectionChanged();
}

void ApplicationChooser::selectionChanged() {
  buttons_->button(QDialogButtonBox::Open)->setEnabled(chosenApplication().has_value());
}

}  // namespace korvale

#include "moc_ApplicationChooser.cpp"
