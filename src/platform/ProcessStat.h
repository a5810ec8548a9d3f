// The kernel's status line of a process or thread (/proc/PID/stat, /proc/PID/task/TID/stat).
#pragma once

#include <QByteArray>
#include <QString>

namespace korvale {

// Field `number` of the stat file at `path`, numbered as proc(5) numbers them (3: the state, 4:
// the parent, 22: the start time, 39: the core it ran on last), for fields from 3 on; empty when
// the file cannot be read or has no such field. The command name in field 2 may hold blanks and
// parentheses, so the fields are counted from its last ')'.
QByteArray processStatField(const QString& path, int number);

}  // namespace korvale
