#include "settings/SettingsViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "files/seams/NotificationNames.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "ui/AppTheme.h"

namespace korvale {

SettingsViewController::SettingsViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SettingsViewController"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 24, 28, 24);
  layout->setSpacing(16);

  auto* heading = new QLabel(QStringLiteral("General"), this);
  QFont font = heading->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  heading->setFont(font);
  layout->addWidget(heading);

  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignRight);
  themeChooser_ = new QComboBox(this);
  for (AppTheme theme : allAppThemes)
    themeChooser_->addItem(theme == AppTheme::glass ? QStringLiteral("Glass") : QStringLiteral("Solid"),
                           appThemeText(theme));
  form->addRow(QStringLiteral("Window theme:"), themeChooser_);
  hiddenFiles_ = new QCheckBox(QStringLiteral("Show hidden files"), this);
  form->addRow(QString(), hiddenFiles_);
  layout->addLayout(form);

  auto* note = new QLabel(QStringLiteral("These are the settings Korvale has so far; others arrive with the "
                                         "features they belong to."),
                          this);
  note->setWordWrap(true);
  note->setEnabled(false);
  layout->addWidget(note);
  layout->addStretch(1);

  connect(themeChooser_, &QComboBox::activated, this, &SettingsViewController::chooseTheme);
  connect(hiddenFiles_, &QCheckBox::toggled, this, &SettingsViewController::setShowHiddenFiles);
  Notifications::observeAppThemeDidChange(this, [this] { refresh(); });
  Notifications::observeToggleHiddenFiles(this, [this] { refresh(); });
  refresh();
}

SettingsViewController::~SettingsViewController() = default;

void SettingsViewController::refresh() {
  const QSignalBlocker blockTheme(themeChooser_);
  const QSignalBlocker blockHidden(hiddenFiles_);
  themeChooser_->setCurrentIndex(themeChooser_->findData(appThemeText(AppThemeManager::shared().currentTheme())));
  hiddenFiles_->setChecked(Settings::showsHiddenFiles());
}

void SettingsViewController::chooseTheme(int index) {
  if (auto theme = appThemeFromText(themeChooser_->itemData(index).toString()))
    AppThemeManager::shared().setCurrentTheme(*theme);
}

void SettingsViewController::setShowHiddenFiles(bool show) {
  if (Settings::showsHiddenFiles() == show) return;
  Settings::setValue(Settings::showHiddenFiles, show);
  Notifications::postToggleHiddenFiles();
}

}  // namespace korvale

#include "moc_SettingsViewController.cpp"
