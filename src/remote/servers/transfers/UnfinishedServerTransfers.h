// The server transfers that were queued and have not ended, kept in a file beside the private
// temporary folder. The queue itself lives in memory only: a run that is killed, or a machine that
// goes down, would otherwise leave no word of the transfers it had not done, and the user would
// take them for done. The next start names them once. The file is written one line per queued and
// per ended transfer (appended, not rewritten: a folder queues thousands of files), and removed
// whenever nothing is left to do. Main thread.
#pragma once

#include <QString>
#include <QUuid>

#include "files/seams/RemoteTransferEntry.h"

namespace korvale::UnfinishedServerTransfers {

void queued(const RemoteTransferEntry& entry);
void ended(const QUuid& id);
// Nothing is queued or running any more.
void allEnded();

// Start-up: the sentence that names the transfers an earlier run queued and never ended, empty when
// there are none; the record is removed.
QString takeNotice();

}  // namespace korvale::UnfinishedServerTransfers
