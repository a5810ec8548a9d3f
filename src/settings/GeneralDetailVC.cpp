#include "settings/GeneralDetailVC.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Settings.h"
#include "platform/widgets/Workspace.h"
#include "settings/FlippedView.h"
#include "settings/PanelLabel.h"
#include "ui/AppTheme.h"
#include "ui/SegmentedControl.h"
#include "ui/WidgetText.h"
#include "ui/WrappingTitleButton.h"

namespace korvale {

GeneralDetailVC::GeneralDetailVC(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("GeneralDetailVC"));
  FlippedView* document = FlippedView::install(this);
  auto* layout = new QVBoxLayout(document);
  layout->setContentsMargins(24, 36, 24, 30);
  layout->setSpacing(0);

  auto* title = new PanelLabel(QStringLiteral("General Settings"), PanelLabel::Tone::label, document);
  WidgetText::setPixelSize(title, 18, QFont::DemiBold);
  title->setAlignment(Qt::AlignHCenter);
  layout->addWidget(title);
  layout->addSpacing(20);

  auto* hint = PanelLabel::wrapping(
      QStringLiteral("Korvale uses right-click menus for many features. For the best experience, please ensure "
                     "Secondary Click (with option \"Click in Bottom Right Corner\") is enabled in your desktop's "
                     "mouse and touchpad settings."),
      PanelLabel::Tone::secondary, document);
  layout->addWidget(hint);
  layout->addSpacing(20);

  // "&&" shows one "&"; a single one would mark the space after it as the mnemonic.
  mouseSettings_ = new QPushButton(QStringLiteral("Open Trackpad && Mouse Settings\u2026"), document);
  connect(mouseSettings_, &QPushButton::clicked, this, &GeneralDetailVC::openSystemSettings);
  layout->addWidget(mouseSettings_, 0, Qt::AlignHCenter);
  layout->addSpacing(24);

  auto makeBox = [document](const QString& boxTitle) {
    auto* box = new QGroupBox(boxTitle, document);
    box->setFont(WidgetText::systemFont(box->font().pointSizeF(), QFont::DemiBold));
    return box;
  };
  auto plainFont = [](QWidget* widget, int pixels) {
    // The box's title font is bold; its contents are not.
    QFont font = widget->font();
    font.setWeight(QFont::Normal);
    if (pixels > 0) font.setPixelSize(pixels);
    widget->setFont(font);
  };

  QGroupBox* appearance = makeBox(QStringLiteral("Appearance"));
  auto* appearanceLayout = new QVBoxLayout(appearance);
  appearanceLayout->setContentsMargins(12, 10, 12, 10);
  appearanceLayout->setSpacing(10);
  auto* themeRow = new QHBoxLayout();
  themeRow->setSpacing(12);
  auto* themeLabel = new PanelLabel(QStringLiteral("Window Theme"), PanelLabel::Tone::label, appearance);
  plainFont(themeLabel, 0);
  themeControl_ = new SegmentedControl({QStringLiteral("Solid Color"), QStringLiteral("Glass")}, appearance);
  plainFont(themeControl_, 0);
  themeControl_->setAccessibleName(QStringLiteral("Window Theme"));
  themeLabel->setBuddy(themeControl_->button(0));
  themeRow->addWidget(themeLabel, 0, Qt::AlignVCenter);
  themeRow->addWidget(themeControl_, 0, Qt::AlignVCenter);
  themeRow->addStretch(1);
  appearanceLayout->addLayout(themeRow);
  auto* glassNote = PanelLabel::wrapping(
      QStringLiteral("Glass adds a translucent blur effect to the title bar and navigation bar, letting the desktop "
                     "show through \u2014 where a compositing window manager runs; without one the bars keep a solid "
                     "tint."),
      PanelLabel::Tone::secondary, appearance);
  plainFont(glassNote, 11);
  appearanceLayout->addWidget(glassNote);
  layout->addWidget(appearance);
  layout->addSpacing(16);

  QGroupBox* safety = makeBox(QStringLiteral("Safety Warnings"));
  auto* safetyLayout = new QVBoxLayout(safety);
  safetyLayout->setContentsMargins(12, 10, 12, 10);
  safetyLayout->setSpacing(8);
  warnings_ = new WrappingCheckBox(
      QStringLiteral("Warn before modifying special folders (Desktop, Documents, Downloads\u2026)"), safety);
  plainFont(warnings_, 0);
  safetyLayout->addWidget(warnings_);
  auto* safetyNote = PanelLabel::wrapping(
      QStringLiteral(
          "When enabled, Korvale shows a confirmation dialog before deleting, renaming, or moving one of the "
          "six standard user folders. The file permissions of your system remain the primary protection "
          "layer regardless of this setting."),
      PanelLabel::Tone::secondary, safety);
  plainFont(safetyNote, 11);
  safetyLayout->addWidget(safetyNote);
  layout->addWidget(safety);
  layout->addSpacing(16);

  QGroupBox* terminalBox = makeBox(QStringLiteral("Terminal"));
  auto* terminalLayout = new QVBoxLayout(terminalBox);
  terminalLayout->setContentsMargins(12, 10, 12, 10);
  terminalLayout->setSpacing(8);
  auto* terminalRow = new QHBoxLayout();
  terminalRow->setSpacing(12);
  auto* terminalLabel = new PanelLabel(QStringLiteral("Terminal Application"), PanelLabel::Tone::label, terminalBox);
  plainFont(terminalLabel, 0);
  terminal_ = new QLineEdit(terminalBox);
  terminal_->setObjectName(QStringLiteral("terminalApplication"));
  plainFont(terminal_, 0);
  terminal_->setPlaceholderText(QStringLiteral("x-terminal-emulator"));
  terminal_->setAccessibleName(QStringLiteral("Terminal Application"));
  terminal_->setClearButtonEnabled(true);
  terminalLabel->setBuddy(terminal_);
  terminalRow->addWidget(terminalLabel);
  terminalRow->addWidget(terminal_, 1);
  terminalLayout->addLayout(terminalRow);
  auto* terminalNote = PanelLabel::wrapping(
      QStringLiteral("The program that \"Open in Terminal\" and \"Open SSH Terminal\" start: a name such as "
                     "\"xterm\" or \"konsole\", or its full path. It is given \"-e\" and the command to run, as "
                     "the system's x-terminal-emulator is. Empty: the system's default terminal."),
      PanelLabel::Tone::secondary, terminalBox);
  plainFont(terminalNote, 11);
  terminalLayout->addWidget(terminalNote);
  layout->addWidget(terminalBox);
  layout->addStretch(1);

  // Both read once: the panel shows what was stored when it was made.
  const auto themes = allAppThemes;
  const auto found = std::find(themes.begin(), themes.end(), AppThemeManager::shared().currentTheme());
  themeControl_->setSelectedSegment(found == themes.end() ? 0 : int(found - themes.begin()));
  warnings_->setChecked(Settings::value(Settings::specialFolderWarningsEnabled));
  terminal_->setText(Settings::value(Settings::terminalApplication));

  connect(themeControl_, &SegmentedControl::segmentClicked, this, &GeneralDetailVC::themeSegmentChanged);
  connect(warnings_, &QCheckBox::clicked, this, &GeneralDetailVC::specialFolderWarningsChanged);
  connect(terminal_, &QLineEdit::textChanged, this, &GeneralDetailVC::terminalApplicationChanged);
}

void GeneralDetailVC::specialFolderWarningsChanged(bool enabled) {
  // Nothing is announced: the guard reads the setting each time it is about to ask.
  Settings::setValue(Settings::specialFolderWarningsEnabled, enabled);
}

void GeneralDetailVC::themeSegmentChanged(int segment) {
  if (segment < 0 || segment >= int(allAppThemes.size())) return;
  // Stored and announced every time, also for the theme already set.
  AppThemeManager::shared().setCurrentTheme(allAppThemes[size_t(segment)]);
}

void GeneralDetailVC::terminalApplicationChanged(const QString& program) {
  Settings::setValue(Settings::terminalApplication, program.trimmed());
}

void GeneralDetailVC::openSystemSettings() {
  Workspace::openMouseSettings(this);
}

}  // namespace korvale

#include "moc_GeneralDetailVC.cpp"
