// A name for a file that must not take the place of one a server folder holds: "report.txt" gives
// way to "report 2.txt", "report 3.txt", ... as a local copy's name does.
#pragma once

#include <QSet>
#include <QString>
#include <utility>

namespace korvale::RemoteFreeName {

// "report.txt" -> {"report", "txt"}; a name whose only dot leads it (".profile") has no extension.
std::pair<QString, QString> splitExtension(const QString& name);

// The first name of the series "base.ext", "base 2.ext", ... that `taken` does not hold.
QString among(const QSet<QString>& taken, const QString& name);

}  // namespace korvale::RemoteFreeName
