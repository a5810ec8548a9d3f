// The settings window's Cloud Accounts panel: one row per cloud drive (Google Drive, OneDrive,
// Dropbox) saying whether an account is connected, with one button that signs in through the
// browser or signs out, and below it what to register with the service, the fields for the client
// id it gives (and Google's client secret) and the redirect address to register, with Copy. While a
// sign-in waits for the browser, its row says so, offers Cancel and shows the sign-in page's address
// to open by hand. Apart from that sign-in it keeps no state: every build asks the keyring again.
// Sign-in and sign-out go through the CloudServices seam; no token ever passes through this panel.
#pragma once

#include <QWidget>
#include <array>
#include <optional>

#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"

class QLabel;
class QPushButton;

namespace korvale {

class FlippedView;

class CloudAccountsDetailVC : public QWidget {
  Q_OBJECT
 public:
  explicit CloudAccountsDetailVC(QWidget* parent = nullptr);

  // The drives shown, in row order.
  static const std::array<CloudProvider, 3>& providers();
  // What a row's button and status read for a drive (tests, screen readers).
  QPushButton* button(CloudProvider provider) const;
  QLabel* statusLabel(CloudProvider provider) const;

  // Builds (or rebuilds) the whole panel from the keyring's present state.
  void buildUI();

 public Q_SLOTS:
  void connectGoogle() { connectProvider(CloudProvider::googleDrive); }
  void connectOneDrive() { connectProvider(CloudProvider::oneDrive); }
  void connectDropbox() { connectProvider(CloudProvider::dropbox); }
  void disconnectGoogle() { disconnect(CloudProvider::googleDrive); }
  void disconnectOneDrive() { disconnect(CloudProvider::oneDrive); }
  void disconnectDropbox() { disconnect(CloudProvider::dropbox); }

 public:
  // The end of a sign-in: an alert with the outcome; after a success, once the user has seen it,
  // the accounts are announced and the rows rebuilt.
  void handleSignInResult(bool success, const QString& message);
  // Signs one drive out (its tokens removed), announces it and rebuilds the rows; a keyring that
  // could not remove them is said in an alert.
  void disconnect(CloudProvider provider);
  void connectProvider(CloudProvider provider);
  // Gives up the sign-in that waits for the browser; the row offers Connect again, with no alert.
  void cancelSignIn();

 private:
  void signInEnded(CloudProvider provider, bool success, const QString& message);
  // The row's part that says the sign-in waits: what to do in the browser, and the page's address.
  QWidget* makeWaiting(const QString& title, const CloudServices::SignInWaiting& wait, QWidget* parent);
  QWidget* makeAccountRow(const QString& title, CloudProvider provider, QWidget* parent);
  // What to register with the service, the fields for what it gives, and the redirect address.
  QWidget* makeRegistration(const QString& title, CloudProvider provider, QWidget* parent);
  QWidget* body_ = nullptr;
  FlippedView* document_ = nullptr;  // the scrolling document inside body_
  struct WaitingSignIn {
    CloudProvider provider;
    CloudServices::SignInWaiting wait;
  };
  std::optional<WaitingSignIn> waiting_;
  // The drive whose sign-in the user cancelled here: its end needs no alert.
  std::optional<CloudProvider> cancelled_;
};

}  // namespace korvale
