// The question asked before one of the user's well-known folders (Desktop, Documents, Downloads,
// Videos, Music, Pictures: the XDG user directories) is renamed, deleted, cut or moved away. The pane
// asks it before rename, move to Trash, delete and cut; the sidebar before cut.
#pragma once

#include <QList>
#include <QString>

#include "platform/Url.h"

class QWidget;

namespace korvale {

// The well-known folders of this user, symbolic links resolved, in the order Desktop, Documents,
// Downloads, Videos, Music, Pictures. Looked up once per process: a folder the user moves later is
// seen at the next start. A directory that is not configured, or that is set to the home folder
// itself (a common way of switching one off), is not in the list.
QList<Url> specialFolderURLs();
// Tests: look the folders up again at the next call (each test has its own home).
void resetSpecialFolderURLsForTesting();

// Asks, modal to `parent`, whether `action` ("rename", "delete", "move", ...) may go on when `urls`
// holds one of the special folders themselves (items inside them are not asked about). True means go
// on: nothing special among the URLs, the question turned off with "SpecialFolderWarningsEnabled"
// stored as false, or "Continue" chosen.
bool confirmSpecialFolderAction(const QList<Url>& urls, const QString& action, QWidget* parent = nullptr);

}  // namespace korvale
