// File sizes as Korvale writes them everywhere (the pane's status line, Quick Look, Space Lens, the
// Drop Stack): decimal units, 1 KB = 1000 bytes, as disks and file systems count, never the
// binary KiB/MiB that Qt's default picks. One place, so that the same file never reads
// "1.4 MiB" in one corner of the window and "1.5 MB" in another.
#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

namespace korvale::ByteCountFormatter {

enum class Units {
  all,                   // bytes, KB, MB, GB, TB, PB, EB
  kilobytesToGigabytes,  // never bytes, nothing above GB ("0 KB", "4,200 GB")
};

// "0 bytes", "1 byte", "999 bytes", "1 KB", "1.5 MB", "4.2 TB": the largest unit that keeps the
// number at 1 or more, one fraction digit below 100 (left out when it is 0), none from 100 up.
QString fileSize(qint64 bytes, Units units = Units::all, const QLocale& locale = QLocale());

}  // namespace korvale::ByteCountFormatter
