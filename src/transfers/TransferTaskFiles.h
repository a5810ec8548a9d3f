// The files a task keeps in Korvale's private temporary folder, named by its id so that two tasks
// never share one: the download's preserved copy ("korvale_dl_safe_<ID>") and a cloud copy's
// carrier ("korvale_crosscopy_<ID>_<name>"). Each is made 0600 by this user and no one else (an
// existing entry is taken over only when it is this user's own plain file), and goes when its task
// ends.
#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace korvale::TransferTaskFiles {

std::optional<QString> preservedDownloadPath(const QUuid& task);
std::optional<QString> carrierPath(const QUuid& task, const QString& fileName);

// Makes the file empty and private; false when it cannot be made safely.
bool create(const QString& path);
// Puts a finished download into the user's folder as `destination`: copied beside it under a
// hidden name, given the mode of any new file of the user, then renamed onto it (`replace`) or
// onto the first free name beside it ("name 2.ext"), never over a file the user did not give up.
// Any thread. The failure's text, else nullopt with `landed` set to where the file now is.
std::optional<QString> land(const QString& download, const QString& destination, bool replace, QString* landed);
// Removes the task's files, whichever exist.
void removeAll(const QUuid& task, const QString& fileName);

}  // namespace korvale::TransferTaskFiles
