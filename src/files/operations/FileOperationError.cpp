#include "files/operations/FileOperationError.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#include "platform/NativeFileSystem.h"

namespace korvale::FileOperationError {

namespace {

QString quoted(const QString& name) {
  return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

QString verbPhrase(Verb verb) {
  switch (verb) {
    case Verb::copy:
      return QStringLiteral("couldn't be copied");
    case Verb::move:
      return QStringLiteral("couldn't be moved");
    case Verb::trash:
      return QStringLiteral("couldn't be moved to the Trash");
    case Verb::remove:
      return QStringLiteral("couldn't be deleted");
  }
  return {};
}

Error sentence(int code, const QString& text) {
  return Error::make(domain, code, text);
}

}  // namespace

QString reason(int code, Verb verb) {
  switch (code) {
    case ENOSPC:
      return QStringLiteral("there isn't enough space");
    case EDQUOT:
      return QStringLiteral("your disk quota is used up");
    case EACCES:
    case EPERM:
      return QStringLiteral("you don't have permission");
    case ENOENT:
      return QStringLiteral("it no longer exists");
    case EROFS:
      return QStringLiteral("the volume is read-only");
    case ENAMETOOLONG:
      return QStringLiteral("the name is too long");
    case EEXIST:
    case ENOTEMPTY:
      return QStringLiteral("an item with the same name already exists");
    case EIO:
      return QStringLiteral("the disk reported a read or write error");
    case EXDEV:
      if (verb == Verb::trash) return QStringLiteral("its volume has no Trash that can be used");
      break;
    case EINVAL:
      if (verb == Verb::trash) return QStringLiteral("it holds the Trash itself");
      break;
    case EALREADY:
      if (verb == Verb::trash) return QStringLiteral("it's already in the Trash");
      break;
    case changedWhileCopying:
      return QStringLiteral("it changed while it was being copied");
    case notLocal:
      return QStringLiteral("it isn't an item on this computer");
    case destinationMissing:
      return QStringLiteral("the destination folder no longer exists");
    default:
      break;
  }
  if (code > 0) return QStringLiteral("of an error (%1)").arg(QString::fromLocal8Bit(std::strerror(code)).toLower());
  return QStringLiteral("of an unexpected error");
}

Error make(Verb verb, const QString& name, int code, const QByteArray& innerPath) {
  // A move that found its source changing keeps it: say so rather than that the move failed.
  QString text = verb == Verb::move && code == changedWhileCopying
                     ? quoted(name) + QStringLiteral(" changed while it was being moved; it was left in place.")
                     : quoted(name) + QLatin1Char(' ') + verbPhrase(verb) + QStringLiteral(" because ") +
                           reason(code, verb) + QLatin1Char('.');
  if (!innerPath.isEmpty())
    text += QStringLiteral(" The problem is with ") +
            quoted(name + QLatin1Char('/') + NativeFileSystem::decode(innerPath)) + QLatin1Char('.');
  return sentence(code, text);
}

Error destinationInside(Verb verb, const QString& name) {
  return sentence(destinationInsideSource, quoted(name) + QLatin1Char(' ') + verbPhrase(verb) +
                                               QStringLiteral(" because the destination folder is inside it."));
}

Error sourceInside(Verb verb, const QString& name) {
  const QString doing = verb == Verb::move ? QStringLiteral("moving") : QStringLiteral("copying");
  return sentence(sourceInsideTarget, QStringLiteral("The existing item ") + quoted(name) +
                                          QStringLiteral(" couldn't be replaced because the item you're ") + doing +
                                          QStringLiteral(" is inside it."));
}

Error undecodable(Verb verb, const QString& name) {
  return sentence(undecodableName, quoted(name) + QLatin1Char(' ') + verbPhrase(verb) +
                                       QStringLiteral(" because its name contains bytes that aren't valid text."));
}

Error queueRefused(const QString& name, bool crossCloud, bool queueInstalled) {
  const QString what =
      crossCloud ? QStringLiteral("couldn't be queued for copying") : QStringLiteral("couldn't be queued for upload");
  if (!queueInstalled)
    return sentence(transferQueueUnavailable, quoted(name) + QLatin1Char(' ') + what +
                                                  QStringLiteral(" because the transfer queue isn't available."));
  return sentence(transferQueueFull, quoted(name) + QLatin1Char(' ') + what +
                                         QStringLiteral(" because the transfer queue is full. Try again when some "
                                                        "transfers have finished."));
}

Error leftBehind(const QString& name, int code) {
  return sentence(code, quoted(name) +
                            QStringLiteral(" was copied to its new place but couldn't be removed from its "
                                           "old place because ") +
                            reason(code) + QLatin1Char('.'));
}

Error notReplaced(Verb verb, const QString& name, int code) {
  return sentence(code, quoted(name) + QLatin1Char(' ') + verbPhrase(verb) +
                            QStringLiteral(" because the existing item of that name couldn't be moved to the Trash: ") +
                            reason(code, Verb::trash) + QLatin1Char('.'));
}

}  // namespace korvale::FileOperationError
