// Checks on text that goes into a tool's arguments or into a server command. A host or user name
// that starts with "-" would be read as an option; whitespace or a control character would split
// or end a command line; CR, LF or NUL in a path would end an FTP command or an sftp batch line
// and start another.
#pragma once

#include <QString>
#include <optional>

#include "files/seams/RemoteFileProvider.h"

namespace korvale {

struct RemoteConnection;

// The error for a connection whose host or user name cannot be passed safely, else nothing.
RemoteOutcome checkHostAndUser(const RemoteConnection& connection);
// The error for a path holding CR, LF or NUL, else nothing.
RemoteOutcome checkCommandPath(const QString& path);
// "'" + text with every "'" written as "'\''" + "'": a POSIX shell reads back the exact text.
QString shellQuoted(const QString& text);

}  // namespace korvale
