// What the Quick Look pane shows of a file, worked out and loaded off the GUI thread: a picture
// decoded at the size it is shown (the reader scales while decoding, so a 30,000-pixel image
// never lands in memory whole), the first page of a PDF, the start of a text file, or nothing (the
// type icon stands in; audio and video get the pane's player).
#pragma once

#include <QImage>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include "platform/Url.h"

namespace korvale {

enum class PreviewKind { cloud, image, text, media, icon };

struct PreviewContent {
  PreviewKind kind = PreviewKind::icon;
  QImage image;  // image
  QString text;  // text: at most textLimit bytes of the file
  bool truncated = false;
};

namespace QuicklookPreviewLoader {

// Bytes of a text file shown at most; a 2 GB log shows its start.
inline constexpr qint64 textLimit = 256 * 1024;
// Decoded images larger than this are refused rather than allocated. Qt keeps one ceiling for the
// whole process, so it matches the pane's previews: 512 MB (about 130 megapixels) lets a 36-megapixel
// PNG show while a tiny hostile file still cannot claim gigabytes.
inline constexpr int imageAllocationLimitMB = 512;

// Whether the media player can be made safely here. Qt's GStreamer player crashes when the base
// elements it links are missing (a system without the GStreamer base and good plugins): then audio
// and video keep their type icon instead. The first form reads this process's environment once.
bool canPlayMedia();
bool canPlayMedia(const QProcessEnvironment& environment);

// The media extensions, used when the type database knows nothing of a file.
bool isMediaExtension(const QString& extension);

// The kind from the URL alone (cloud and server items, by scheme) and, for a local file, its type.
PreviewKind kindFor(const Url& url);

// Loads the content for the kind; a picture or text that cannot be read falls back to the icon.
// Any thread.
PreviewContent load(const Url& url, QSize maximumPixels);

}  // namespace QuicklookPreviewLoader
}  // namespace korvale
