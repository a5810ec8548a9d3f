#include "settings/ShortcutsDetailVC.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequence>
#include <QRadioButton>
#include <QSet>
#include <QVBoxLayout>

#include "platform/Settings.h"
#include "platform/widgets/CommandRegistry.h"
#include "settings/FlippedView.h"
#include "settings/PanelLabel.h"
#include "ui/Commands.h"
#include "ui/WidgetText.h"
#include "ui/WrappingTitleButton.h"

namespace korvale {

namespace {

QString keyText(const QKeySequence& key) {
  // The form the menus show ("Ctrl+Shift+Z"), so the sheet and the menus read alike.
  return key.toString(QKeySequence::NativeText);
}

// Every key of a command, the one the menus show first ("F5 or Ctrl+R"): each one works.
QString keysText(const QList<QKeySequence>& keys) {
  QStringList texts;
  for (const QKeySequence& key : keys)
    if (!key.isEmpty()) texts << keyText(key);
  return texts.join(QStringLiteral(" or "));
}

// A menu title as a description: no mnemonic mark, no trailing ellipsis ("Go to Location…").
QString commandDescription(const QAction* action) {
  QString text;
  const QString title = action->text();
  for (qsizetype i = 0; i < title.size(); ++i) {
    if (title[i] == QLatin1Char('&') && ++i == title.size()) break;
    text += title[i];
  }
  if (text.endsWith(QStringLiteral("..."))) text.chop(3);
  if (text.endsWith(QChar(0x2026))) text.chop(1);
  return text;
}

}  // namespace

std::vector<ShortcutsDetailVC::Row> ShortcutsDetailVC::rowsFor(const CommandRegistry* commands) {
  struct Line {
    const char* section;
    const CommandId* command;  // null: `key` is a pane's own
    QKeySequence key;
    const char* description;
  };
  const QString arrows = QStringLiteral("\u2191 \u2193 \u2190 \u2192");
  const Line lines[] = {
      {"Application", &Commands::showSettingsWindow, {}, "Open Settings"},
      {"Application", &Commands::terminate, {}, "Quit Application"},
      {"Application", &Commands::toggleHiddenFiles, {}, "Show/Hide Hidden Files"},
      {"File Operations", &Commands::createNewFolder, {}, "Create New Folder"},
      {"File Operations", nullptr, QKeySequence(Qt::Key_Return), "Open selected item"},
      {"File Operations", nullptr, {}, "Delete File or Navigate Back (configurable below)"},
      {"Editing", &Commands::renameItem, {}, "Rename Item"},
      {"Editing", &Commands::copy, {}, "Copy"},
      {"Editing", &Commands::cut, {}, "Cut"},
      {"Editing", &Commands::paste, {}, "Paste"},
      {"Editing", &Commands::selectAll, {}, "Select All"},
      {"Editing", &Commands::undo, {}, "Undo"},
      {"Editing", &Commands::redo, {}, "Redo"},
      {"Editing", nullptr, QKeySequence(Qt::Key_Escape), "Cancel 'Cut' selection"},
      {"Tabs & Windows", &Commands::newTab, {}, "New Tab"},
      {"Tabs & Windows", &Commands::closeTab, {}, "Close Current Tab  (closes window if last tab)"},
      {"Navigation", &Commands::focusSearchField, {}, "Search"},
      {"Navigation", nullptr, {}, "Navigate items"},
      {"Navigation", nullptr, QKeySequence(Qt::CTRL | Qt::Key_Delete),
       "Delete File (always, even in Navigate Back mode)"},
  };
  std::vector<Row> rows;
  // The Delete key's row stands for the Delete command, whichever way it is set below.
  QSet<QString> listed{Commands::deleteSelectedItems.name()};
  for (const Line& line : lines) {
    Row row{QString::fromUtf8(line.section), {}, QString::fromUtf8(line.description), {}};
    if (line.command) {
      row.commandID = line.command->name();
      const QAction* action = commands ? commands->action(*line.command) : nullptr;
      // A command without a key (or not made at all) is left out rather than shown with a key that
      // does nothing.
      if (!action || action->shortcut().isEmpty()) continue;
      row.keys = keysText(action->shortcuts());
      listed << row.commandID;
    } else if (!line.key.isEmpty()) {
      row.keys = keyText(line.key);
    } else if (row.description.startsWith(QLatin1String("Navigate items"))) {
      row.keys = arrows;
    } else {
      // The Delete key; Backspace goes back here, whatever the choice below.
      row.keys = keyText(QKeySequence(Qt::Key_Delete));
    }
    rows.push_back(row);
  }
  // Then every other command with a key, as the registry holds them: a key added to a command shows
  // here without anyone having to remember this sheet.
  if (commands) {
    for (const QString& id : commands->ids()) {
      if (listed.contains(id)) continue;
      const QAction* action = commands->action(CommandId(id.toLatin1().constData()));
      if (!action || action->shortcut().isEmpty()) continue;
      rows.push_back(
          Row{QStringLiteral("More Commands"), keysText(action->shortcuts()), commandDescription(action), id});
    }
  }
  return rows;
}

ShortcutsDetailVC::ShortcutsDetailVC(CommandRegistry* commands, QWidget* parent)
    : QWidget(parent), rows_(rowsFor(commands)) {
  setObjectName(QStringLiteral("ShortcutsDetailVC"));
  FlippedView* document = FlippedView::install(this);
  auto* layout = new QVBoxLayout(document);
  layout->setContentsMargins(24, 36, 24, 30);
  layout->setSpacing(0);

  auto* title = new PanelLabel(QStringLiteral("Keyboard Shortcuts"), PanelLabel::Tone::label, document);
  WidgetText::setPixelSize(title, 18, QFont::DemiBold);
  title->setAlignment(Qt::AlignHCenter);
  layout->addWidget(title);
  layout->addSpacing(20);

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(3);
  int gridRow = 0;
  QString section;
  for (const Row& row : rows_) {
    if (row.section != section) {
      section = row.section;
      auto* header = new PanelLabel(section, PanelLabel::Tone::label, document);
      WidgetText::setPixelSize(header, 13, QFont::Bold);
      header->setContentsMargins(0, gridRow == 0 ? 0 : 14, 0, 5);
      grid->addWidget(header, gridRow++, 0, 1, 2);
    }
    auto* keys = new PanelLabel(row.keys, PanelLabel::Tone::label, document);
    WidgetText::setPixelSize(keys, 13, QFont::Medium);
    keys->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* description = new PanelLabel(row.description, PanelLabel::Tone::secondary, document);
    WidgetText::setPixelSize(description, 13);
    // One sentence for a screen reader: the key and what it does.
    keys->setAccessibleName(row.keys + QStringLiteral(": ") + row.description);
    grid->addWidget(keys, gridRow, 0);
    grid->addWidget(description, gridRow++, 1);
  }
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addSpacing(24);

  auto* box = new QGroupBox(QStringLiteral("Delete Key  ( %1 )  Behavior").arg(keyText(QKeySequence(Qt::Key_Delete))),
                            document);
  box->setFont(WidgetText::systemFont(box->font().pointSizeF(), QFont::DemiBold));
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(12, 8, 12, 10);
  boxLayout->setSpacing(6);
  deleteButton_ = new WrappingRadioButton(QStringLiteral("Delete File / Move to Trash  (default)"), box);
  navigateBackButton_ = new WrappingRadioButton(
      QStringLiteral("Navigate Back in History  (as the Back button of a web browser does)"), box);
  auto* hint = PanelLabel::wrapping(
      QStringLiteral("When 'Navigate Back' is active, use right-click \u2192 Delete or %1 to delete files.")
          .arg(keyText(QKeySequence(Qt::CTRL | Qt::Key_Delete))),
      PanelLabel::Tone::secondary, box);
  for (QWidget* w : {static_cast<QWidget*>(deleteButton_), static_cast<QWidget*>(navigateBackButton_),
                     static_cast<QWidget*>(hint)}) {
    QFont font = w->font();
    font.setWeight(QFont::Normal);
    w->setFont(font);
  }
  WidgetText::setPixelSize(hint, 11);
  boxLayout->addWidget(deleteButton_);
  boxLayout->addWidget(navigateBackButton_);
  boxLayout->addSpacing(4);
  boxLayout->addWidget(hint);
  layout->addWidget(box);
  layout->addStretch(1);

  // Read once. Any value but 0 and 1 (a text, a number of another kind) turns neither button on:
  // the panes then delete.
  const int stored = Settings::value(Settings::deleteKeyBehavior);
  deleteButton_->setChecked(stored == 0);
  navigateBackButton_->setChecked(stored == 1);
  connect(deleteButton_, &QRadioButton::clicked, this, [this] { deleteKeyBehaviorChanged(0); });
  connect(navigateBackButton_, &QRadioButton::clicked, this, [this] { deleteKeyBehaviorChanged(1); });
}

void ShortcutsDetailVC::deleteKeyBehaviorChanged(int value) {
  // Nothing is announced: each pane reads the setting at its next Delete key.
  Settings::setValue(Settings::deleteKeyBehavior, value);
}

}  // namespace korvale

#include "moc_ShortcutsDetailVC.cpp"
