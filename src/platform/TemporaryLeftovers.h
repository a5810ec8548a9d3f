// What Korvale leaves in its private temporary folder when it ends without cleaning up (a crash, a
// kill): removed at the next start, by our own name prefixes only, never through a link.
#pragma once

#include <QStringList>

namespace korvale::TemporaryLeftovers {

// The name prefixes of the temporary items of ours that no later run needs.
const QStringList& prefixes();

// Removes every item of the private temporary folder whose name begins with one of the prefixes
// (a link is removed itself, never followed), and the askpass sockets whose server is gone.
void removeAll();

}  // namespace korvale::TemporaryLeftovers
