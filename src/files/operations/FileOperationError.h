// The errors of the file operations: one sentence naming the item and saying why, in the same
// words for copy, move and Trash.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/Error.h"

namespace korvale::FileOperationError {

inline const QString domain = QStringLiteral("FileOperation");

// Codes that are not errno values.
inline constexpr int changedWhileCopying = -1001;
inline constexpr int destinationInsideSource = -1002;
inline constexpr int sourceInsideTarget = -1003;
inline constexpr int undecodableName = -1004;
inline constexpr int transferQueueFull = -1005;
inline constexpr int transferQueueUnavailable = -1006;
inline constexpr int notLocal = -1007;
inline constexpr int destinationMissing = -1008;

enum class Verb { copy, move, trash, remove };

// "“x.txt” couldn't be copied because there isn't enough space." With an entry below the item
// where it happened: "... The problem is with “Folder/inner.txt”."
Error make(Verb verb, const QString& name, int code, const QByteArray& innerPath = {});

// The reason part alone: "there isn't enough space".
QString reason(int code, Verb verb = Verb::copy);

Error destinationInside(Verb verb, const QString& name);
Error sourceInside(Verb verb, const QString& name);
Error undecodable(Verb verb, const QString& name);
Error queueRefused(const QString& name, bool crossCloud, bool queueInstalled);
Error leftBehind(const QString& name, int code);
// Replace kept the existing item: it could not be moved to the Trash (`code`, as for Verb::trash).
Error notReplaced(Verb verb, const QString& name, int code);

}  // namespace korvale::FileOperationError
