// The text of a pending scheduled run, shared by the sync and snapshot panels: "Next: in 3 hours",
// or once the time has passed "Next: 5 minutes ago".
#pragma once

#include <QDateTime>
#include <QString>

namespace korvale::NextRunText {

QString describe(const QDateTime& next, const QDateTime& now);

}  // namespace korvale::NextRunText
