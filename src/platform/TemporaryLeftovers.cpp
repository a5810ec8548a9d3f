/*
 * Clears stale askpass sockets, then walks the top level of the private temporary folder and
 * deletes entries, with their contents, that match prefixes(). Errors are not reported: the sweep
 * just ends, leaving the remaining items in place.
 */
#include "platform/TemporaryLeftovers.h"

#include <QFile>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/AskpassServer.h"
#include "platform/TempFolder.h"

namespace korvale::TemporaryLeftovers {

const QStringList& prefixes() {
  static const QStringList list = {
      QStringLiteral("korvale_upload_"),
      // Clear-text askpass scripts of earlier versions, which held a password.
      AskpassServer::kSocketPrefix,
  };
  return list;
}

void removeAll() {
  // Comes before the folder lookup, so the sockets are handled even when path() gives nullopt.
  AskpassServer::removeStaleSockets();
  namespace fs = std::filesystem;
  const auto folder = TempFolder::path();
  if (!folder) return;
  std::error_code error;
  fs::directory_iterator it(QFile::encodeName(*folder).toStdString(), error);
  if (error) return;
  std::vector<std::string> ours;
  for (const QString& prefix : prefixes()) ours.push_back(QFile::encodeName(prefix).toStdString());
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    // rfind with position 0 matches only at the start, so "my_korvale_upload_x" is kept.
    if (std::none_of(ours.begin(), ours.end(), [&](const std::string& p) { return name.rfind(p, 0) == 0; })) continue;
    // remove_all removes a symbolic link itself and never descends through one.
    fs::remove_all(entry, error);
    if (error) return;
  }
}

}  // namespace korvale::TemporaryLeftovers
