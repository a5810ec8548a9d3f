// The three toggles of one tab, shown by the navigation bar's toggle buttons. The tab writes the
// user defaults; this object holds the values only.
#pragma once

#include <QObject>

namespace korvale {

class ToolbarState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isDualPaneActive READ isDualPaneActive WRITE setDualPaneActive NOTIFY isDualPaneActiveChanged)
  Q_PROPERTY(bool isQuicklookActive READ isQuicklookActive WRITE setQuicklookActive NOTIFY isQuicklookActiveChanged)
  Q_PROPERTY(bool isTransferBarEnabled READ isTransferBarEnabled WRITE setTransferBarEnabled NOTIFY
                 isTransferBarEnabledChanged)
 public:
  using QObject::QObject;

  bool isDualPaneActive() const { return dualPane_; }
  bool isQuicklookActive() const { return quicklook_; }
  bool isTransferBarEnabled() const { return transferBar_; }

  void setDualPaneActive(bool value);
  void setQuicklookActive(bool value);
  void setTransferBarEnabled(bool value);

 Q_SIGNALS:
  void isDualPaneActiveChanged(bool value);
  void isQuicklookActiveChanged(bool value);
  void isTransferBarEnabledChanged(bool value);

 private:
  bool dualPane_ = false;
  bool quicklook_ = false;
  bool transferBar_ = true;
};

}  // namespace korvale
