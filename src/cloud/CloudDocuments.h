// The drive documents this run has seen: items of a drive that hold no file content of their own,
// only what the drive's site makes of them. Google Drive's own types (Docs, Sheets, Slides, Forms,
// Sites, scripts, maps, third-party apps' files: every "application/vnd.google-apps." type but a
// folder and a shortcut), OneDrive's packages (a OneNote notebook) and Dropbox's files that only
// dropbox.com opens (a Paper document). Nothing may be uploaded onto one (its content would be the
// upload's bytes), and a sync leaves them out on both sides. The listings note them here; the
// upload guard also notes what it asked the drive. Any thread.
#pragma once

#include <QString>

#include "files/seams/CloudTypes.h"

namespace korvale::CloudDocuments {

// Whether a Google Drive type is one of a document: the service's own, neither a folder nor a
// shortcut.
bool isGoogleDocumentType(const QString& mimeType);

void note(CloudProvider provider, const QString& itemID);
bool contains(CloudProvider provider, const QString& itemID);
// The files the upload guard asked the drive about and found to hold content: a type never
// changes, so a second Replace of one needs no question.
void noteFile(CloudProvider provider, const QString& itemID);
bool isKnownFile(CloudProvider provider, const QString& itemID);

// What the user reads when an upload would go onto one: `"Survey" is a Google Drive document
// without file content: an upload never replaces it.`
QString uploadRefusal(CloudProvider provider, const QString& name);

}  // namespace korvale::CloudDocuments
