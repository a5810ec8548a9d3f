// The question of ServerTrust as the user sees it: a new host key or an untrusted certificate with
// Trust and Cancel; a changed host key refused, with the old and new fingerprints and a button that
// forgets the old key after a warning the user must confirm.
#pragma once

#include "remote/ServerTrust.h"

class QWidget;

namespace korvale {

class ServerTrustDialog {
 public:
  // Installs the dialog as ServerTrust's asker, on the active window. Main thread.
  static void install();
  // Shows the question and waits for the answer. Main thread.
  static ServerTrustAnswer ask(const ServerTrustQuestion& question, QWidget* parent);
};

}  // namespace korvale
