// The listing of a cloud drive's folder, asked of the drive through CloudServices. A drive has no
// watcher: while one of its folders is shown, the source asks to be listed again every so often
// (pollDue), and the model decides whether the moment suits.
#pragma once

#include "browser/FolderSource.h"

class QTimer;

namespace korvale {

class CloudFolderSource : public FolderSource {
  Q_OBJECT
 public:
  explicit CloudFolderSource(int pollIntervalMs, QObject* parent = nullptr);

  void list(Request request) override;
  void forget() override;
  // A drive's folder by the name its URL carries ("itemID|Name").
  FileItemPtr recordOf(const Url& place) const override;

  void setPolling(bool poll);
  bool isPolling() const;
  void setPollInterval(int ms);

 Q_SIGNALS:
  void pollDue();

 private:
  quint64 generation_ = 0;
  QTimer* pollTimer_ = nullptr;
};

}  // namespace korvale
