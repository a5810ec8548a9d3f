// The user's private runtime folder, for sockets that live only as long as the process serving
// them: $XDG_RUNTIME_DIR when it is a private folder of the user's, else a private folder of our
// own in /tmp. Its paths are short, as a Unix socket's path must be.
#pragma once

#include <QString>

namespace korvale::RuntimeFolder {

// The folder's path, or empty text when no private folder can be had.
QString path();

}  // namespace korvale::RuntimeFolder
