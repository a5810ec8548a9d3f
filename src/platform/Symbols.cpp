#include "platform/Symbols.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmapCache>
#include <QtMath>
#include <mutex>
#include <optional>

#include "platform/IconThemeCache.h"
#include "platform/SymbolPictureCache.h"

namespace korvale {
namespace {

// Symbol name -> theme icon names, best first. Monochrome "-symbolic" icons tint cleanly; the
// coloured ones after them are used as silhouettes.
const QHash<QString, QStringList>& table() {
  static const QHash<QString, QStringList> map = [] {
    QHash<QString, QStringList> m;
    auto add = [&m](std::initializer_list<const char*> names, std::initializer_list<const char*> icons) {
      QStringList list;
      for (const char* i : icons) list << QString::fromLatin1(i);
      for (const char* n : names) m.insert(QString::fromLatin1(n), list);
    };
    add({"folder", "folder.fill"}, {"folder-symbolic", "folder"});
    add({"folder.badge.plus"}, {"folder-new-symbolic", "folder-new"});
    add({"doc", "doc.fill"}, {"text-x-generic-symbolic", "text-x-generic"});
    add({"doc.text", "doc.text.fill"}, {"x-office-document-symbolic", "text-x-generic-symbolic"});
    add({"doc.plaintext"}, {"text-x-generic-symbolic", "text-x-generic"});
    add({"doc.badge.plus"}, {"document-new-symbolic", "document-new"});
    add({"doc.zipper", "archivebox"}, {"package-x-generic-symbolic", "package-x-generic"});
    add({"doc.on.doc", "doc.on.doc.fill"}, {"edit-copy-symbolic", "edit-copy"});
    add({"doc.on.clipboard"}, {"edit-paste-symbolic", "edit-paste"});
    add({"lock.doc.fill", "lock.shield", "checkmark.shield"}, {"security-high-symbolic", "channel-secure-symbolic"});
    // The "no access" lock: a closed padlock (the theme's open one would say "unlocked").
    add({"lock.slash.fill"}, {"changes-prevent-symbolic", "channel-insecure-symbolic"});
    // A password prompt's icon: the desktop's own password symbol, a padlock with a key.
    add({"lock", "lock.fill"}, {"dialog-password-symbolic", "system-lock-screen-symbolic", "changes-prevent-symbolic"});
    add({"cloud", "cloud.fill", "icloud", "icloud.fill"}, {"weather-overcast-symbolic", "weather-overcast"});
    add({"person.2.fill"}, {"folder-publicshare-symbolic", "folder-publicshare", "weather-overcast-symbolic"});
    add({"icloud.and.arrow.down"}, {"folder-download-symbolic", "weather-overcast-symbolic"});
    add({"trash", "trash.fill"}, {"user-trash-symbolic", "user-trash"});
    add({"house", "house.fill"}, {"user-home-symbolic", "go-home-symbolic", "user-home"});
    add({"desktopcomputer"}, {"user-desktop-symbolic", "computer-symbolic", "user-desktop"});
    add({"arrow.down.circle", "arrow.down.circle.fill"}, {"folder-download-symbolic", "go-down-symbolic"});
    add({"film.fill", "play.rectangle.fill"}, {"video-x-generic-symbolic", "video-x-generic"});
    add({"music.note"}, {"audio-x-generic-symbolic", "audio-x-generic"});
    add({"photo", "photo.fill"}, {"image-x-generic-symbolic", "image-x-generic"});
    add({"externaldrive", "externaldrive.fill"}, {"drive-harddisk-symbolic", "drive-harddisk"});
    add({"eject.fill"}, {"media-eject-symbolic", "media-eject"});
    add({"plus"}, {"list-add-symbolic", "list-add"});
    add({"minus", "minus.circle", "minus.circle.fill"}, {"list-remove-symbolic", "list-remove"});
    add({"xmark", "xmark.circle", "xmark.circle.fill"}, {"window-close-symbolic", "window-close"});
    add({"checkmark"}, {"object-select-symbolic"});
    add({"checkmark.circle"}, {"emblem-ok-symbolic", "emblem-default"});
    // The filled disc with a check cut out of it: beside a text that begins with its own "✓" (a
    // snapshot's status), a bare check mark would read as the same mark twice.
    add({"checkmark.circle.fill"}, {"emblem-default-symbolic", "emblem-default"});
    add({"eye", "eye.fill"}, {"view-reveal-symbolic"});
    add({"eye.slash"}, {"view-conceal-symbolic"});
    add({"scissors"}, {"edit-cut-symbolic", "edit-cut"});
    add({"character.cursor.ibeam"}, {"insert-text-symbolic", "insert-text"});
    add({"pencil.and.list.clipboard", "square.and.pencil"}, {"document-edit-symbolic"});
    add({"arrow.up.arrow.down"}, {"view-sort-ascending-symbolic"});
    add({"line.3.horizontal.decrease.circle"}, {"view-sort-descending-symbolic"});
    add({"arrow.up.arrow.down.circle", "arrow.up.arrow.down.circle.fill"},
        {"network-transmit-receive-symbolic", "network-transmit-receive"});
    add({"text.justify"}, {"format-justify-fill-symbolic", "format-justify-fill"});
    add({"text.alignleft"}, {"format-justify-left-symbolic", "format-justify-left"});
    add({"sidebar.right"}, {"sidebar-show-right-symbolic"});
    add({"sidebar.left"}, {"sidebar-show-symbolic"});
    add({"square.split.2x1"}, {"view-dual-symbolic"});
    add({"bolt.horizontal"}, {"thunderbolt-symbolic"});
    add({"arrow.triangle.2.circlepath", "arrow.triangle.2.circlepath.circle",
         "arrow.triangle.2.circlepath.circle.fill"},
        {"emblem-synchronizing-symbolic", "view-refresh-symbolic", "emblem-synchronizing"});
    add({"arrow.clockwise"}, {"view-refresh-symbolic", "view-refresh"});
    add({"camera.fill"}, {"camera-photo-symbolic", "camera-photo"});
    add({"tray", "tray.and.arrow.down", "tray.and.arrow.down.fill"}, {"document-save-symbolic", "document-save"});
    add({"tray.full"}, {"package-x-generic-symbolic", "package-x-generic"});
    add({"arrow.triangle.branch"}, {"media-playlist-shuffle-symbolic", "media-playlist-shuffle"});
    add({"arrow.left.arrow.right", "arrow.left.arrow.right.circle", "arrow.left.arrow.right.circle.fill"},
        {"object-flip-horizontal-symbolic", "object-flip-horizontal"});
    add({"calendar"}, {"x-office-calendar-symbolic", "x-office-calendar"});
    add({"list.bullet"}, {"view-list-bullet-symbolic", "view-list-symbolic"});
    add({"square.grid.2x2"}, {"view-grid-symbolic"});
    add({"square.grid.3x2"}, {"view-app-grid-symbolic", "view-grid-symbolic"});
    add({"chevron.down"}, {"pan-down-symbolic", "go-down-symbolic"});
    add({"chevron.up"}, {"pan-up-symbolic", "go-up-symbolic"});
    add({"chevron.left"}, {"pan-start-symbolic", "go-previous-symbolic"});
    add({"chevron.right"}, {"pan-end-symbolic", "go-next-symbolic"});
    add({"arrow.left", "arrow.left.circle.fill"}, {"go-previous-symbolic", "go-previous"});
    add({"arrow.right", "arrow.right.circle", "arrow.right.circle.fill"}, {"go-next-symbolic", "go-next"});
    add({"arrow.up", "arrow.up.circle.fill"}, {"go-up-symbolic", "go-up"});
    add({"arrow.turn.up.left"}, {"edit-undo-symbolic", "edit-undo"});
    add({"arrow.up.left.and.arrow.down.right"}, {"view-fullscreen-symbolic", "view-fullscreen"});
    add({"arrow.up.right.square", "square.and.arrow.up"}, {"send-to-symbolic", "document-send-symbolic"});
    add({"rectangle.on.rectangle"}, {"window-restore-symbolic", "window-restore"});
    add({"exclamationmark.triangle", "exclamationmark.triangle.fill"}, {"dialog-warning-symbolic", "dialog-warning"});
    add({"exclamationmark.circle.fill"}, {"dialog-error-symbolic", "dialog-error"});
    add({"info.circle"}, {"dialog-information-symbolic", "dialog-information"});
    add({"server.rack"}, {"network-server-symbolic", "network-server"});
    add({"network"}, {"network-workgroup-symbolic", "network-workgroup"});
    add({"network.slash"}, {"network-offline-symbolic", "network-offline"});
    add({"magnifyingglass"}, {"edit-find-symbolic", "system-search-symbolic", "edit-find"});
    add({"gearshape", "gearshape.fill", "gearshape.2.fill"}, {"emblem-system-symbolic", "preferences-system-symbolic"});
    add({"terminal.fill"}, {"utilities-terminal-symbolic", "utilities-terminal"});
    add({"pin.fill", "pin.slash.fill"}, {"view-pin-symbolic"});
    add({"bookmark", "bookmark.fill", "bookmark.slash"}, {"user-bookmarks-symbolic", "bookmark-new"});
    add({"play.fill"}, {"media-playback-start-symbolic", "media-playback-start"});
    add({"pause.fill"}, {"media-playback-pause-symbolic", "media-playback-pause"});
    add({"clock.arrow.circlepath", "clock.arrow.2.circlepath"},
        {"document-open-recent-symbolic", "document-open-recent"});
    add({"computermouse.and.trackpad", "mouse"}, {"input-mouse-symbolic", "input-mouse"});
    add({"keyboard"}, {"input-keyboard-symbolic", "input-keyboard"});
    add({"testtube.2"}, {"applications-science-symbolic", "applications-science"});
    add({"app.badge"}, {"preferences-system-notifications-symbolic", "preferences-system-notifications"});
    add({"ellipsis"}, {"view-more-horizontal-symbolic", "view-more-symbolic"});
    add({"star", "star.fill"}, {"starred-symbolic", "starred"});
    add({"globe"}, {"web-browser-symbolic", "web-browser"});
    add({"link"}, {"insert-link-symbolic", "insert-link"});
    // No theme icon is close enough for these: always drawn. The theme's question icons are a
    // filled diamond or a speech bubble, which at the hint button's 11 px read as a missing glyph.
    add({"ladybug.fill", "chart.pie.fill", "equal.circle.fill", "g.circle.fill", "tag.fill", "drop.fill",
         "questionmark.circle"},
        {});
    return m;
  }();
  return map;
}

// Symbol name -> what it shows, in words, for a screen reader: a picture of ours is never an
// unnamed image to it. Short nouns, as a sighted user would name the picture.
const QHash<QString, QString>& spokenNames() {
  static const QHash<QString, QString> map = [] {
    QHash<QString, QString> m;
    auto say = [&m](std::initializer_list<const char*> names, const char* words) {
      for (const char* n : names) m.insert(QString::fromLatin1(n), QString::fromUtf8(words));
    };
    say({"folder", "folder.fill"}, "Folder");
    say({"folder.badge.plus"}, "New folder");
    say({"doc", "doc.fill", "doc.plaintext"}, "Document");
    say({"doc.text", "doc.text.fill"}, "Text document");
    say({"doc.badge.plus"}, "New document");
    say({"doc.zipper", "archivebox"}, "Archive");
    say({"doc.on.doc", "doc.on.doc.fill"}, "Copies");
    say({"doc.on.clipboard"}, "Clipboard");
    say({"lock.doc.fill"}, "Locked document");
    say({"lock.shield", "checkmark.shield"}, "Shield");
    say({"lock.slash.fill"}, "No access");
    say({"lock", "lock.fill"}, "Padlock");
    say({"cloud", "cloud.fill", "icloud", "icloud.fill"}, "Cloud");
    say({"person.2.fill"}, "People");
    say({"icloud.and.arrow.down"}, "Cloud download");
    say({"trash", "trash.fill"}, "Trash");
    say({"house", "house.fill"}, "Home");
    say({"desktopcomputer"}, "Computer");
    say({"arrow.down.circle", "arrow.down.circle.fill"}, "Down arrow");
    say({"film.fill", "play.rectangle.fill"}, "Video");
    say({"music.note"}, "Music");
    say({"photo", "photo.fill"}, "Picture");
    say({"externaldrive", "externaldrive.fill"}, "Drive");
    say({"eject.fill"}, "Eject");
    say({"plus"}, "Plus");
    say({"minus", "minus.circle", "minus.circle.fill"}, "Minus");
    say({"xmark", "xmark.circle", "xmark.circle.fill"}, "Cross");
    say({"checkmark", "checkmark.circle", "checkmark.circle.fill"}, "Check mark");
    say({"eye", "eye.fill"}, "Eye");
    say({"eye.slash"}, "Eye crossed out");
    say({"scissors"}, "Scissors");
    say({"character.cursor.ibeam"}, "Text cursor");
    say({"pencil.and.list.clipboard", "square.and.pencil"}, "Pencil");
    say({"arrow.up.arrow.down", "arrow.up.arrow.down.circle", "arrow.up.arrow.down.circle.fill"}, "Up and down arrows");
    say({"line.3.horizontal.decrease.circle"}, "Filter");
    say({"text.justify", "text.alignleft", "list.bullet"}, "List");
    say({"sidebar.right", "sidebar.left"}, "Sidebar");
    say({"square.split.2x1"}, "Two panes");
    say({"bolt.horizontal"}, "Lightning");
    say({"arrow.triangle.2.circlepath", "arrow.triangle.2.circlepath.circle",
         "arrow.triangle.2.circlepath.circle.fill"},
        "Sync arrows");
    say({"arrow.clockwise"}, "Reload arrow");
    say({"camera.fill"}, "Camera");
    say({"tray", "tray.and.arrow.down", "tray.and.arrow.down.fill"}, "Tray");
    say({"tray.full"}, "Full tray");
    say({"arrow.triangle.branch"}, "Branches");
    say({"arrow.left.arrow.right", "arrow.left.arrow.right.circle", "arrow.left.arrow.right.circle.fill"},
        "Left and right arrows");
    say({"calendar"}, "Calendar");
    say({"square.grid.2x2", "square.grid.3x2"}, "Grid");
    say({"chevron.down"}, "Down chevron");
    say({"chevron.up"}, "Up chevron");
    say({"chevron.left"}, "Left chevron");
    say({"chevron.right"}, "Right chevron");
    say({"arrow.left", "arrow.left.circle.fill"}, "Left arrow");
    say({"arrow.right", "arrow.right.circle", "arrow.right.circle.fill"}, "Right arrow");
    say({"arrow.up", "arrow.up.circle.fill"}, "Up arrow");
    say({"arrow.turn.up.left"}, "Undo arrow");
    say({"arrow.up.left.and.arrow.down.right"}, "Expand arrows");
    say({"arrow.up.right.square", "square.and.arrow.up"}, "Share");
    say({"rectangle.on.rectangle"}, "Windows");
    say({"exclamationmark.triangle", "exclamationmark.triangle.fill"}, "Warning");
    say({"exclamationmark.circle.fill"}, "Error");
    say({"info.circle"}, "Information");
    say({"server.rack"}, "Server");
    say({"network"}, "Network");
    say({"network.slash"}, "No network");
    say({"magnifyingglass"}, "Magnifying glass");
    say({"gearshape", "gearshape.fill", "gearshape.2.fill"}, "Gear");
    say({"terminal.fill"}, "Terminal");
    say({"pin.fill"}, "Pin");
    say({"pin.slash.fill"}, "Pin crossed out");
    say({"bookmark", "bookmark.fill"}, "Bookmark");
    say({"bookmark.slash"}, "Bookmark crossed out");
    say({"play.fill"}, "Play");
    say({"pause.fill"}, "Pause");
    say({"clock.arrow.circlepath", "clock.arrow.2.circlepath"}, "Clock");
    say({"computermouse.and.trackpad", "mouse"}, "Mouse");
    say({"keyboard"}, "Keyboard");
    say({"testtube.2"}, "Test tubes");
    say({"app.badge"}, "Notification badge");
    say({"ellipsis"}, "More");
    say({"star", "star.fill"}, "Star");
    say({"globe"}, "Globe");
    say({"link"}, "Link");
    say({"ladybug.fill"}, "Ladybug");
    say({"chart.pie.fill"}, "Pie chart");
    say({"equal.circle.fill"}, "Equals sign");
    say({"g.circle.fill"}, "Letter G");
    say({"tag.fill"}, "Tag");
    say({"drop.fill"}, "Drop");
    say({"questionmark.circle"}, "Question mark");
    return m;
  }();
  return map;
}
}  // namespace

void Symbols::setUpThemeFallback() {
  static std::once_flag once;
  std::call_once(once, [] {
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty()) dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString& dir : dataDirs) {
      const QString icons = dir + QStringLiteral("/icons");
      if (!paths.contains(icons) && QFileInfo(icons).isDir()) paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
  });
  // The desktop can name themes that are not installed (a KDE session's "breeze" on a system without
  // it, as theme and as fallback): Qt then finds no icon at all and every symbol would be our plain
  // disc. A name that is not installed counts as none: hicolor, then Adwaita. Checked again whenever
  // the names change.
  static QString checkedTheme;
  static QString checkedFallback;
  if (QIcon::themeName() == checkedTheme && QIcon::fallbackThemeName() == checkedFallback && !checkedTheme.isEmpty())
    return;
  const auto installed = [](const QString& name) {
    if (name.isEmpty()) return false;
    for (const QString& dir : QIcon::themeSearchPaths())
      if (QFileInfo::exists(dir + QLatin1Char('/') + name + QStringLiteral("/index.theme"))) return true;
    return false;
  };
  if (!installed(QIcon::themeName())) QIcon::setThemeName(QStringLiteral("hicolor"));
  const QString fallback = QIcon::fallbackThemeName();
  if (fallback == QLatin1String("hicolor") || !installed(fallback))
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  checkedTheme = QIcon::themeName();
  checkedFallback = QIcon::fallbackThemeName();
}

namespace {

QString resolveThemeName(const QString& symbol) {
  Symbols::setUpThemeFallback();
  static QHash<QString, QString> cache;  // main thread, like every icon use
  static QString cachedTheme;            // what the cache was resolved in
  if (const QString theme = QIcon::themeName(); theme != cachedTheme) {
    cache.clear();
    cachedTheme = theme;
  }
  if (auto it = cache.constFind(symbol); it != cache.constEnd()) return *it;
  QString found;
  for (const QString& candidate : table().value(symbol)) {
    // An icon the themes' caches name a file of for certain is one Qt's loader finds as well; asked
    // first, the caches spare the loader's first look (it reads every theme's index, 3,800 lines
    // for hicolor, a sixth of a start) when every symbol's icon is named there.
    if (!IconThemeCache::svgFileForCurrentTheme(candidate).isEmpty() || QIcon::hasThemeIcon(candidate)) {
      found = candidate;
      break;
    }
  }
  cache.insert(symbol, found);
  return found;
}

// The theme's picture of a symbol at `pixels`, drawn as the theme's icon would draw it: the SVG fitted
// into the size with its shape kept, at the application's device pixel ratio when that is above 1.
// Read straight from the file when the theme's caches name it for certain: Qt's own icon reads it
// three times (twice to check it when the icon is made), a sixth of a start's work for the symbols
// of the first window.
QPixmap themePicture(const QString& themeIcon, const QSize& pixels) {
  if (const QString file = IconThemeCache::svgFileForCurrentTheme(themeIcon); !file.isEmpty()) {
    const qreal appRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QSize target = appRatio > 1.0 ? pixels * appRatio : pixels;
    QImageReader reader(file, "svg");
    if (const QSize natural = reader.size(); !natural.isEmpty()) {  // parsed here, drawn from it below
      reader.setScaledSize(natural.scaled(target, Qt::KeepAspectRatio));
      if (const QImage picture = reader.read(); !picture.isNull()) return QPixmap::fromImage(picture);
    }
  }
  return QIcon::fromTheme(themeIcon).pixmap(pixels);
}

// Our own drawings, in one colour, for symbols the theme lacks.
void drawSymbol(QPainter& p, const QString& name, const QRectF& box, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = qMin(box.width(), box.height());
  const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  const qreal w = qMax<qreal>(1.0, s / 10);
  QPen pen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF in = r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
  const bool filled = name.endsWith(QLatin1String(".fill"));
  auto fillOrStroke = [&](const QPainterPath& path) {
    if (filled)
      p.fillPath(path, color);
    else
      p.drawPath(path);
  };
  if (name.startsWith(QLatin1String("folder"))) {
    QPainterPath path;
    path.moveTo(in.left(), in.top() + in.height() * 0.2);
    path.lineTo(in.left() + in.width() * 0.4, in.top() + in.height() * 0.2);
    path.lineTo(in.left() + in.width() * 0.5, in.top() + in.height() * 0.32);
    path.lineTo(in.right(), in.top() + in.height() * 0.32);
    path.lineTo(in.right(), in.bottom() - in.height() * 0.1);
    path.lineTo(in.left(), in.bottom() - in.height() * 0.1);
    path.closeSubpath();
    fillOrStroke(path);
  } else if (name.startsWith(QLatin1String("doc"))) {
    const QRectF page = in.adjusted(in.width() * 0.15, 0, -in.width() * 0.15, 0);
    QPainterPath path;
    path.moveTo(page.topLeft());
    path.lineTo(page.right() - page.width() * 0.35, page.top());
    path.lineTo(page.right(), page.top() + page.width() * 0.35);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    fillOrStroke(path);
  } else if (name.startsWith(QLatin1String("plus"))) {
    p.drawLine(QPointF(in.center().x(), in.top()), QPointF(in.center().x(), in.bottom()));
    p.drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
  } else if (name.startsWith(QLatin1String("xmark"))) {
    p.drawLine(in.topLeft(), in.bottomRight());
    p.drawLine(in.topRight(), in.bottomLeft());
  } else if (name.startsWith(QLatin1String("chevron."))) {
    const qreal angle = name.endsWith(QLatin1String("up"))      ? 180
                        : name.endsWith(QLatin1String("left"))  ? 90
                        : name.endsWith(QLatin1String("right")) ? -90
                                                                : 0;
    p.translate(in.center());
    p.rotate(angle);
    p.drawPolyline(QPolygonF{QPointF(-s * 0.3, -s * 0.12), QPointF(0, s * 0.18), QPointF(s * 0.3, -s * 0.12)});
  } else if (name.startsWith(QLatin1String("chart.pie"))) {
    p.setBrush(color);
    p.drawPie(in, 90 * 16, 270 * 16);
    p.setBrush(Qt::NoBrush);
    p.drawArc(in, 0, 90 * 16);
  } else if (name.startsWith(QLatin1String("ladybug"))) {
    p.setBrush(color);
    p.drawEllipse(in.adjusted(0, in.height() * 0.15, 0, 0));
    p.drawEllipse(QRectF(in.center().x() - s * 0.14, in.top() - s * 0.02, s * 0.28, s * 0.24));
  } else if (name.startsWith(QLatin1String("drop"))) {
    QPainterPath path;
    path.moveTo(in.center().x(), in.top());
    path.cubicTo(in.right(), in.center().y(), in.right(), in.bottom(), in.center().x(), in.bottom());
    path.cubicTo(in.left(), in.bottom(), in.left(), in.center().y(), in.center().x(), in.top());
    fillOrStroke(path);
  } else if (name.startsWith(QLatin1String("tag"))) {
    QPainterPath path;
    path.moveTo(in.left(), in.top());
    path.lineTo(in.left() + in.width() * 0.55, in.top());
    path.lineTo(in.right(), in.top() + in.height() * 0.45);
    path.lineTo(in.left() + in.width() * 0.45, in.bottom());
    path.lineTo(in.left(), in.top() + in.height() * 0.55);
    path.closeSubpath();
    fillOrStroke(path);
  } else {
    // Circled symbols and anything else: a disc (or ring) with its mark.
    if (filled) {
      QPainterPath disc;
      disc.addEllipse(in);
      p.fillPath(disc, color);
    } else {
      p.drawEllipse(in);
    }
    QString mark;
    if (name.startsWith(QLatin1String("g.")))
      mark = QStringLiteral("G");
    else if (name.startsWith(QLatin1String("equal")))
      mark = QStringLiteral("=");
    else if (name.startsWith(QLatin1String("questionmark")))
      mark = QStringLiteral("?");
    if (!mark.isEmpty()) {
      QFont font = p.font();
      // The question mark is a thin glyph: drawn as large as the letters' it would be lost in the ring.
      font.setPixelSize(qMax(1, int(s * (mark == QLatin1String("?") ? 0.72 : 0.55))));
      font.setBold(true);
      p.setFont(font);
      if (filled) p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.drawText(in, Qt::AlignCenter, mark);
    }
  }
  p.restore();
}

// The colour a symbol without a colour of its own takes: the text colour of the application palette
// as it is at paint time, so the same icon reads on a light and on a dark palette and follows a
// change of palette at the next repaint. Selected rows draw it in the highlighted text colour.
QColor paletteSymbolColor(QIcon::Mode mode) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return QColor(46, 52, 54);
  const QPalette palette = QGuiApplication::palette();
  switch (mode) {
    case QIcon::Disabled:
      return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
      return palette.color(QPalette::Active, QPalette::HighlightedText);
    default:
      return palette.color(QPalette::Active, QPalette::WindowText);
  }
}

// A symbol in one colour at any size: a fixed tint, or the palette's text colour resolved each time
// it is drawn.
class SymbolEngine : public QIconEngine {
 public:
  SymbolEngine(QString name, std::optional<QColor> tint) : name_(std::move(name)), tint_(std::move(tint)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, dpr));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    const QColor color = tint_.value_or(paletteSymbolColor(mode));
    QPixmap out = Symbols::image(name_, qMin(size.width(), size.height()), color, scale);
    if (out.isNull() || size.width() == size.height()) return out;
    // A non-square request gets the square symbol centred in it.
    QPixmap framed(size * scale);
    framed.setDevicePixelRatio(scale);
    framed.fill(Qt::transparent);
    QPainter p(&framed);
    const QSizeF symbol = out.deviceIndependentSize();
    p.drawPixmap(QPointF((size.width() - symbol.width()) / 2, (size.height() - symbol.height()) / 2), out);
    return framed;
  }
  QIconEngine* clone() const override { return new SymbolEngine(name_, tint_); }
  QString key() const override { return QStringLiteral("korvale.symbol"); }

 private:
  QString name_;
  std::optional<QColor> tint_;
};

}  // namespace

bool Symbols::exists(const QString& name) {
  return table().contains(name);
}

QStringList Symbols::names() {
  QStringList all = table().keys();
  all.sort();
  return all;
}

QString Symbols::spokenName(const QString& name) {
  return spokenNames().value(name);
}

QString Symbols::themeIconName(const QString& name) {
  return exists(name) ? resolveThemeName(name) : QString();
}

QIcon Symbols::icon(const QString& name) {
  if (!exists(name)) return {};
  return QIcon(new SymbolEngine(name, std::nullopt));
}

QPixmap Symbols::image(const QString& name, int pointSize, const QColor& tint, qreal devicePixelRatio) {
  if (!exists(name) || pointSize <= 0) return {};
  const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  const QSize pixels(qCeil(pointSize * dpr), qCeil(pointSize * dpr));
  // Symbols are drawn again at every repaint of the rows and buttons that show them (their colour
  // follows the palette); rendering an SVG each time would make scrolling a long list slow.
  const QString cacheKey =
      QStringLiteral("korvale.symbol:%1:%2:%3").arg(name).arg(pixels.width()).arg(tint.rgba(), 8, 16, QLatin1Char('0'));
  QPixmap out;
  if (QPixmapCache::find(cacheKey, &out)) {
    out.setDevicePixelRatio(dpr);
    return out;
  }
  // The picture an earlier start drew from the same source: what the first window shows is then
  // copied rather than read and rendered. A theme picture is kept only where the theme's caches name
  // its file for certain (else Qt's loader picks it), under the file's size and time.
  const QString themed = resolveThemeName(name);
  QString keptKey;
  if (themed.isEmpty()) {
    keptKey = cacheKey + QStringLiteral("|drawn");
  } else if (const QString file = IconThemeCache::svgFileForCurrentTheme(themed); !file.isEmpty()) {
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) == 0)
      keptKey = cacheKey + QStringLiteral("|%1|%2|%3.%4|%5")
                               .arg(file)
                               .arg(qint64(info.st_size))
                               .arg(qint64(info.st_mtim.tv_sec))
                               .arg(qint64(info.st_mtim.tv_nsec))
                               .arg(qApp ? qApp->devicePixelRatio() : 1.0);
  }
  if (!keptKey.isEmpty()) {
    if (const std::optional<QImage> kept = SymbolPictureCache::find(keptKey)) {
      out = QPixmap::fromImage(*kept, Qt::NoFormatConversion);
      out.setDevicePixelRatio(dpr);
      QPixmapCache::insert(cacheKey, out);
      return out;
    }
  }
  out = QPixmap(pixels);
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    if (!themed.isEmpty()) {
      const QPixmap source = themePicture(themed, pixels);
      p.drawPixmap(QRect(QPoint(0, 0), pixels), source);
      // One colour: keep the symbol's coverage, replace its colours with the tint.
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(out.rect(), tint);
    } else {
      drawSymbol(p, name, QRectF(QPointF(0, 0), QSizeF(pixels)), tint);
    }
  }
  out.setDevicePixelRatio(dpr);
  QPixmapCache::insert(cacheKey, out);
  if (!keptKey.isEmpty()) SymbolPictureCache::keep(keptKey, out.toImage());
  return out;
}

QIcon Symbols::tintedIcon(const QString& name, const QColor& tint) {
  if (!exists(name)) return {};
  return QIcon(new SymbolEngine(name, tint));
}

}  // namespace korvale
