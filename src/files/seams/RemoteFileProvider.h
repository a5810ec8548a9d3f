// The contract of one live server connection (FTP, FTPS, SFTP). The browser pane, the sidebar, the
// remote subsystem and folder sync all hold providers, so the contract lives at this common level;
// the providers themselves live in remote/providers/.
#pragma once

#include <memory>

namespace korvale {

class RemoteFileProvider {
 public:
  virtual ~RemoteFileProvider() = default;
  // Whether the provider is connected to its server.
  virtual bool isConnected() const = 0;
};

using RemoteFileProviderPtr = std::shared_ptr<RemoteFileProvider>;

}  // namespace korvale
