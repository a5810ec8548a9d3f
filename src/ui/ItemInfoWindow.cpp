#include "ui/ItemInfoWindow.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "files/model/FileKindLookup.h"
#include "files/model/FileTypeIcon.h"
#include "platform/BidiText.h"
#include "platform/ByteCountFormatter.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/Symbols.h"
#include "platform/Trash.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

struct FolderSum {
  qint64 bytes = 0;
  qint64 items = 0;
};

// The content size of everything below a folder: the bytes of its files (and of its links, which
// are not followed), as the size column and `du --apparent-size` of the files count them. An
// unreadable subfolder counts as empty.
void sumFolder(int parentFd, const char* name, FolderSum* sum, const std::shared_ptr<bool>& alive) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!*alive) break;
    const char* child = entry->d_name;
    if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0))) continue;
    struct stat st {};
    if (::fstatat(fd, child, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    ++sum->items;
    if (S_ISDIR(st.st_mode))
      sumFolder(fd, child, sum, alive);
    else
      sum->bytes += st.st_size;
  }
  ::closedir(dir);
}

QString bytesText(qint64 bytes) {
  const QString exact = QLocale().toString(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
  const QString shown = ByteCountFormatter::fileSize(bytes);
  return shown == exact ? shown : QStringLiteral("%1 (%2)").arg(shown, exact);
}

QString itemsText(qint64 count) {
  return count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(QLocale().toString(count));
}

QString dateText(const std::optional<QDateTime>& date) {
  if (!date || !date->isValid()) return QStringLiteral("\u2013");
  return QLocale().toString(date->toLocalTime(), QLocale::LongFormat);
}

std::optional<QDateTime> fromTimestamp(const statx_timestamp& t) {
  if (t.tv_sec == 0 && t.tv_nsec == 0) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

QString ownerName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(found->pw_name);
  return QString::number(uid);
}

QString groupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(found->gr_name);
  return QString::number(gid);
}

// "rw-r--r-- (644)", with the set-id and sticky bits where ls shows them.
QString permissionsText(mode_t mode) {
  QString text(9, QLatin1Char('-'));
  const char letters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i)
    if (mode & (1u << (8 - i))) text[i] = QLatin1Char(letters[i]);
  if (mode & S_ISUID) text[2] = (mode & S_IXUSR) ? QLatin1Char('s') : QLatin1Char('S');
  if (mode & S_ISGID) text[5] = (mode & S_IXGRP) ? QLatin1Char('s') : QLatin1Char('S');
  if (mode & S_ISVTX) text[8] = (mode & S_IXOTH) ? QLatin1Char('t') : QLatin1Char('T');
  return QStringLiteral("%1 (%2)").arg(text, QString::number(mode & 07777, 8).rightJustified(3, QLatin1Char('0')));
}

}  // namespace

ItemInfoWindow* ItemInfoWindow::showFor(const QString& path, QWidget* parent) {
  QWidget* owner = parent ? parent->window() : nullptr;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (owner)
    for (ItemInfoWindow* open : owner->findChildren<ItemInfoWindow*>(QString(), Qt::FindDirectChildrenOnly))
      if (open->path() == absolute) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
      }
  auto* window = new ItemInfoWindow(absolute, owner);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return window;
}

ItemInfoWindow::ItemInfoWindow(const QString& path, QWidget* parent)
    : QDialog(parent), path_(QFileInfo(path).absoluteFilePath()) {
  // A window of its own beside the main window, not a sheet: several may stay open while the user
  // goes on working.
  setWindowFlag(Qt::Window);
  setModal(false);
  fill();
}

ItemInfoWindow::~ItemInfoWindow() {
  *alive_ = false;
}

void ItemInfoWindow::fill() {
  const QByteArray native = QFile::encodeName(path_);
  // The Trash is named as the sidebar and the address bar name it, not after the folder that keeps
  // its items ("files").
  const QString name = path_ == QLatin1String("/")         ? path_
                       : Trash::isTrashFilesFolder(native) ? QStringLiteral("Trash")
                                                           : QFileInfo(path_).fileName();
  // The name is drawn as the pane draws it, its controls shown (the desktop draws the title: the
  // name keeps to itself there); a screen reader hears it as it is.
  setWindowTitle(BidiText::isolated(name) + QStringLiteral(" Info"));
  setAccessibleName(name + QStringLiteral(" Info"));

  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(this);
  auto* title = new QLabel(WidgetText::shownName(name), this);
  title->setObjectName(QStringLiteral("itemInfoName"));
  title->setTextFormat(Qt::PlainText);
  title->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  title->setWordWrap(true);
  title->setAccessibleName(QStringLiteral("Name: ") + name);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  title->setFont(bold);
  header->addWidget(icon);
  header->addWidget(title, 1);
  layout->addLayout(header);
  form_ = new QFormLayout;
  form_->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
  form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout->addLayout(form_);

  struct statx st {};
  if (::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    addRow(QStringLiteral("Kind"), QStringLiteral("The item could not be read: ") +
                                       QString::fromLocal8Bit(std::strerror(errno)).toLower() + QLatin1Char('.'));
  } else {
    const mode_t mode = st.stx_mode;
    const bool folder = S_ISDIR(mode);
    const bool link = S_ISLNK(mode);
    if (folder)
      icon->setPixmap(Symbols::tintedIcon(QStringLiteral("folder.fill"), folderSymbolColor()).pixmap(48, 48));
    else
      icon->setPixmap(FileTypeIcon::forLocalFile(path_).pixmap(48, 48));
    FileKindLookup kinds;
    const QString kind = folder ? FileKindLookup::folderKind()
                         : link ? QStringLiteral("Symbolic Link")
                                : kinds.kindForFile(name, mode, static_cast<qint64>(st.stx_size));
    addRow(QStringLiteral("Kind"), kind);
    // The picture shows the kind: a screen reader hears that, not an unnamed image.
    icon->setAccessibleName(kind);
    sizeValue_ = addRow(QStringLiteral("Size"),
                        folder ? QStringLiteral("Calculating\u2026") : bytesText(static_cast<qint64>(st.stx_size)));
    addRow(QStringLiteral("Location"), path_ == QLatin1String("/") ? path_ : QFileInfo(path_).absolutePath());
    if (link) {
      std::vector<char> buffer(PATH_MAX);
      const ssize_t n = ::readlink(native.constData(), buffer.data(), buffer.size());
      const QString raw = n >= 0 ? NativeFileSystem::decode(QByteArray(buffer.data(), n)) : QString();
      const bool broken = !QFileInfo::exists(path_);
      addRow(QStringLiteral("Link Target"), broken ? raw + QStringLiteral(" (missing)") : raw);
    }
    if (const auto record = Trash::recordOf(native)) {
      addRow(QStringLiteral("Trashed From"), QFileInfo(NativeFileSystem::decode(record->originalPath)).absolutePath());
      addRow(QStringLiteral("Date Deleted"), dateText(record->deletionDate));
    }
    addRow(QStringLiteral("Created"),
           dateText((st.stx_mask & STATX_BTIME) ? fromTimestamp(st.stx_btime) : std::nullopt));
    addRow(QStringLiteral("Modified"), dateText(fromTimestamp(st.stx_mtime)));
    addRow(QStringLiteral("Owner"), ownerName(st.stx_uid));
    addRow(QStringLiteral("Group"), groupName(st.stx_gid));
    addRow(QStringLiteral("Permissions"), permissionsText(mode));
    if (folder) startSummingFolder();
  }

  // Extra height goes below the rows, never between them.
  layout->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

QLabel* ItemInfoWindow::addRow(const QString& title, const QString& value) {
  auto* label = new QLabel(title + QLatin1Char(':'), this);
  // Level with the first line of a value that wraps (a long path).
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  auto* field = new QLabel(this);
  field->setObjectName(title);
  field->setWordWrap(true);
  field->setTextFormat(Qt::PlainText);
  // Selectable (paths, sizes) and reachable with Tab, so that a screen reader can read each row.
  field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setBuddy(field);
  // The theme's placeholder colour, as strong as it takes to read at 4.5:1 (Adwaita's dark one is
  // 4.1:1 on its window).
  QPalette muted = label->palette();
  muted.setColor(QPalette::WindowText,
                 readableOn(muted.color(QPalette::PlaceholderText), muted.color(QPalette::Window)));
  label->setPalette(muted);
  // The value alone: the row's title is a text of its own, which labels the value too (its buddy),
  // so a screen reader going down the window hears each row's title and value once.
  field->setText(value);
  form_->addRow(label, field);
  return field;
}

QString ItemInfoWindow::valueOf(const QString& row) const {
  for (int i = 0; i < form_->rowCount(); ++i)
    if (auto* field = qobject_cast<QLabel*>(
            form_->itemAt(i, QFormLayout::FieldRole) ? form_->itemAt(i, QFormLayout::FieldRole)->widget() : nullptr);
        field && field->objectName() == row)
      return field->text();
  return {};
}

void ItemInfoWindow::startSummingFolder() {
  summing_ = true;
  QPointer<ItemInfoWindow> self(this);
  runInBackground([self, alive = alive_, native = QFile::encodeName(path_)] {
    FolderSum sum;
    sumFolder(AT_FDCWD, native.constData(), &sum, alive);
    runOnMain([self, sum] {
      if (!self) return;
      self->summing_ = false;
      self->sizeValue_->setText(bytesText(sum.bytes) + QStringLiteral(" for ") + itemsText(sum.items));
      Q_EMIT self->sizeSummed();
    });
  });
}

}  // namespace korvale

#include "moc_ItemInfoWindow.cpp"
