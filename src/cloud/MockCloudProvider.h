// A drive that answers every operation with made-up items and touches no network, keychain or disk:
// for building and exercising the cloud browsing code without an account. Nothing registers it.
#pragma once

#include "files/seams/StorageProvider.h"

namespace korvale {

class MockCloudProvider : public StorageProvider {
 protected:
  // Three folders "Mock Folder 1..3", then fifteen files "Cloud_Document_1..15.pdf" with random
  // sizes; answered on the main thread.
  void doListFolder(const Url& folderURL, ListCompletion completion) override;
  void doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) override;
  void doDeleteItem(const FileItemPtr& item, Completion completion) override;
  void doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) override;
  void doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) override;
};

}  // namespace korvale
