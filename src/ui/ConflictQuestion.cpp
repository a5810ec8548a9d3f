#include "ui/ConflictQuestion.h"

#include <QGridLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "files/model/FileTypeIcon.h"
#include "platform/ByteCountFormatter.h"
#include "platform/DateFormatter.h"
#include "platform/Symbols.h"
#include "platform/widgets/Alert.h"
#include "ui/PictureThumbnail.h"

namespace korvale {

namespace {

constexpr int kConflictPictureSide = 48;
// A thumbnail is read while the question opens: only of a picture small enough to read at once.
constexpr qint64 kConflictThumbnailMaxBytes = 32 * 1000 * 1000;

// "12 KB, modified 3/4/24 10:15", or what is known of it.
QString conflictItemFacts(const ConflictItem& item) {
  if (!item.known) return QStringLiteral("Size and date not known");
  QStringList facts;
  if (item.isFolder)
    facts << QStringLiteral("Folder");
  else if (item.size)
    facts << ByteCountFormatter::fileSize(*item.size);
  if (item.modified && item.modified->isValid())
    facts << QStringLiteral("modified ") + DateFormatter::shortDateTime(*item.modified, item.modifiedResolution);
  if (facts.isEmpty()) return QStringLiteral("Size and date not known");
  QString text = facts.join(QStringLiteral(", "));
  text[0] = text[0].toUpper();
  return text;
}

// A picture of the disk as a thumbnail; any other item as its type's icon.
QPixmap conflictItemPicture(const QString& name, const ConflictItem& item, qreal dpr) {
  const int side = qRound(kConflictPictureSide * dpr);
  if (!item.localPath.isEmpty() && !item.isFolder && item.size && *item.size <= kConflictThumbnailMaxBytes) {
    if (QImage image = PictureThumbnail::read(item.localPath, QSize(side, side)); !image.isNull()) {
      QPixmap picture = QPixmap::fromImage(std::move(image));
      picture.setDevicePixelRatio(dpr);
      return picture;
    }
  }
  QIcon icon;
  if (item.isFolder)
    icon = Symbols::icon(QStringLiteral("folder"));
  else if (!item.localPath.isEmpty())
    icon = FileTypeIcon::forLocalFile(item.localPath);
  else
    icon = FileTypeIcon::make({QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).iconName(),
                               QStringLiteral("text-x-generic")});
  return icon.pixmap(QSize(kConflictPictureSide, kConflictPictureSide), dpr);
}

// The two items side by side under the question: the one there first, then the one that would
// replace it.
QWidget* conflictItemsView(const QString& name, const ConflictItems& items) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("conflictItems"));
  auto* grid = new QGridLayout(view);
  grid->setContentsMargins(0, 6, 0, 6);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  const qreal dpr = view->devicePixelRatioF();
  struct Side {
    const char* key;
    QString caption;
    const ConflictItem& item;
  };
  const Side sides[] = {{"Existing", QStringLiteral("Already there"), items.existing},
                        {"Incoming", QStringLiteral("Incoming"), items.incoming}};
  int row = 0;
  for (const Side& side : sides) {
    auto* picture = new QLabel(view);
    picture->setObjectName(QStringLiteral("conflict%1Picture").arg(QLatin1String(side.key)));
    picture->setFixedSize(kConflictPictureSide, kConflictPictureSide);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(conflictItemPicture(name, side.item, dpr));
    // Read as the name is, as the pane's rows are: the screen reader does not obey its controls.
    picture->setAccessibleName(side.caption + QStringLiteral(": ") + name);
    auto* caption = new QLabel(side.caption, view);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    auto* facts = new QLabel(conflictItemFacts(side.item), view);
    facts->setObjectName(QStringLiteral("conflict%1Facts").arg(QLatin1String(side.key)));
    facts->setTextFormat(Qt::PlainText);
    facts->setAccessibleName(side.caption + QStringLiteral(": ") + facts->text());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch();
    texts->addWidget(caption);
    texts->addWidget(facts);
    texts->addStretch();
    grid->addWidget(picture, row, 0);
    grid->addLayout(texts, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  return view;
}

}  // namespace

ConflictAnswer ConflictQuestion::ask(const QString& name, Form form, QWidget* window, const ConflictItems& items) {
  using R = ConflictResolution;
  const bool offersCancel = form == Form::shownFolder;
  QStringList buttons{QStringLiteral("Keep Both"), QStringLiteral("Skip"), QStringLiteral("Replace")};
  if (offersCancel) buttons << QStringLiteral("Cancel Operation");
  const QString where = offersCancel ? QString() : QStringLiteral(" in this location");
  Alert alert(QStringLiteral("File already exists"),
              QStringLiteral("An item named \"%1\" already exists%2. Do you want to replace it?").arg(name, where),
              buttons);
  alert.setIconSymbol(QStringLiteral("doc.on.doc.fill"));
  alert.setCheckBox(QStringLiteral("Apply to all"), false);
  if (!items.isEmpty()) alert.setAccessoryWidget(conflictItemsView(name, items));
  switch (alert.runModal(window)) {
    case 0:
      return {R::keepBoth, alert.isChecked()};
    case 2:
      return {R::replace, alert.isChecked()};
    case 3:
      if (offersCancel) return {R::cancelOperation, false};
      break;
    default:
      break;
  }
  return {R::skip, alert.isChecked()};
}

std::optional<bool> ConflictQuestion::replaceOrKeepBoth(const QString& name, std::optional<ConflictAnswer>& forAll,
                                                        QWidget* window, const ConflictItems& items) {
  const ConflictAnswer answer = forAll ? *forAll : ask(name, Form::shownFolder, window, items);
  if (answer.applyToAll) forAll = answer;
  switch (answer.resolution) {
    case ConflictResolution::replace:
      return true;
    case ConflictResolution::keepBoth:
      return false;
    case ConflictResolution::cancelOperation:
      // Nothing more of this batch: the rest is answered alike.
      forAll = ConflictAnswer{ConflictResolution::skip, true};
      return std::nullopt;
    case ConflictResolution::skip:
      break;
  }
  return std::nullopt;
}

void ConflictQuestion::answerConflicts(const JobPtr& job, Form form, QWidget* anchor) {
  if (!job) return;
  QPointer<QWidget> weakAnchor(anchor);
  QObject::connect(job.get(), &Job::conflict, job.get(), [weakAnchor, form](JobConflictReply* reply) {
    reply->answer(weakAnchor ? ask(reply->name(), form, weakAnchor->window(), reply->items()) : ConflictAnswer{});
  });
}

}  // namespace korvale
