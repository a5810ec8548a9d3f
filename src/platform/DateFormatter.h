// Dates and times as Korvale writes them in short: the locale's short date and time, never finer
// than the time is known. A server's long listing gives a file's time to the minute, or for an
// older file its day alone; writing such a time with the seconds some locales' short time carries
// (the C locale's "HH:mm:ss") would show seconds nobody said, "12:28:00", beside a file of the disk
// whose seconds are real.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

namespace korvale::DateFormatter {

// In local time. `resolution`: how coarse the date is, in seconds (as a server's listing tells
// it): from 86400 on the date alone, from 60 on the time to the minute, below that the locale's
// short date and time as they are.
QString shortDateTime(const QDateTime& date, qint64 resolution = 0, const QLocale& locale = QLocale());

// What local time follows besides the locale: the TZ variable and the zone file the C library reads
// for it (which file, which version of it). Texts written in local time are as they would be
// written again while this stays the same. A variable and a file status: a few microseconds.
QByteArray localZoneStamp();

}  // namespace korvale::DateFormatter
