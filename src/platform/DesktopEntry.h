// One application's desktop entry (a ".desktop" file of the freedesktop Desktop Entry format): its
// name, the MIME types it opens and its Exec line, turned into an argument list for a file. The Exec
// line is never handed to a shell: its quoting and field codes are expanded here, and a line that
// does not follow the format is refused as a whole rather than guessed at.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace korvale {

class DesktopEntry {
 public:
  // Reads the [Desktop Entry] group of the file. Nothing for a file that cannot be read, that is not
  // an application, that is hidden, whose Exec line is missing or malformed, or whose TryExec
  // program is not installed.
  static std::optional<DesktopEntry> load(const QString& path, const QString& desktopId);

  // The desktop file id ("org.example.Editor.desktop"): unique among the installed applications.
  QString id() const { return id_; }
  QString path() const { return path_; }
  QString name() const { return name_; }
  QString iconName() const { return icon_; }
  QStringList mimeTypes() const { return mimeTypes_; }
  bool runsInTerminal() const { return terminal_; }
  bool noDisplay() const { return noDisplay_; }
  // The working folder the entry asks for (its Path key), empty when none.
  QString workingDirectory() const { return workingDirectory_; }

  // The argument list that opens the local file: program first, field codes expanded. A line without
  // a file field code gets the file appended, as desktops do.
  QStringList commandForFile(const QString& filePath) const;

  // The Exec value split into arguments with its escapes undone, field codes still in place; nothing
  // when the value is malformed (an open quote, an unknown field code, a file code that is not a
  // whole argument where it must be, or no program at all).
  static std::optional<QStringList> splitExec(const QString& exec);

 private:
  QString id_;
  QString path_;
  QString name_;
  QString icon_;
  QStringList mimeTypes_;
  QStringList execArgs_;
  QString workingDirectory_;
  bool terminal_ = false;
  bool noDisplay_ = false;
};

}  // namespace korvale
