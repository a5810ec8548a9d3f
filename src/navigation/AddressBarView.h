// The address bar of a navigation header: the shown location as a row of segments, one per folder
// of its path ("Recents" when no folder is shown); a click on a segment enters that folder. A click
// on the bar outside the segments turns it into a field in which a folder's path can be typed;
// Return enters an existing folder (anything else beeps and stays), Tab, Escape or a click elsewhere
// leave the field. A path wider than the bar shows its end: the leading segments that do not fit
// give way to one "…" segment (which enters the deepest of them), so that no segment is ever cut
// at the bar's edge; a last segment wider than the bar on its own is shortened with "…".
// A server folder shows as a server place: its connection's name, then the folders of its path
// ("My Server — /srv/www" in the field), and a path typed there names a folder of that server.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "platform/Url.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QHBoxLayout;

namespace korvale {

class FileItem;
class PathButton;

class AddressBarView : public QWidget {
  Q_OBJECT
 public:
  explicit AddressBarView(QWidget* parent = nullptr);
  ~AddressBarView() override;

  // Shows the location's segments (none means Recents), keeping those that stand for the same
  // folders as before and the row's other widgets where it can. Ends editing.
  void updatePath(const std::optional<Url>& url);
  // The location to show for a folder: its URL, or for a cloud folder, whose URL names it by its id
  // alone, that URL with the folder's name as the display suffix ("id|name") that its segment
  // shows. The suffix is never part of the id, so a click on the segment opens the same folder.
  static Url shownURL(const FileItem& folder);
  std::optional<Url> currentPath() const { return url_; }
  // The text the field starts with: the path ("|" of cloud names shown as " - "), or "Recents".
  QString currentPathString() const { return currentPathString_; }

  // The segments in order; their separators are not among them.
  QList<PathButton*> pathButtons() const { return buttons_; }
  // The "…" segment that stands for the leading segments while they do not fit.
  PathButton* hiddenSegmentsButton() const { return hiddenSegments_; }
  QLineEdit* editor() const { return pathTextField_; }
  QScrollArea* scrollView() const { return scrollView_; }
  bool isEditing() const;
  // Shows the field with currentPathString(), focused and selected (the focus follows at once after).
  void enterEditMode();
  void exitEditMode();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  // A segment clicked or an existing folder typed; on a server, the server folder typed (the pane
  // finds out whether the server has it).
  void pathEntered(const korvale::Url& url);
  // Return on a text that names no folder (the bar beeped and stays in the field).
  void pathRejected(const QString& text);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Segment {
    QString title;  // the folder's name as it is, read out as such
    std::optional<Url> url;
    bool enabled = true;
  };
  // Makes the row show these segments with the widgets it has where it can (see there).
  void setRow(const QList<Segment>& segments);
  void addSegment(const Segment& segment);
  void showSegment(qsizetype index, const Segment& segment);
  void showPlaceAndBelow(const QString& name, Url top, const QString& below);
  void addSeparator();
  QLabel* makeSeparator();
  void layOutRow();
  // Places the folder symbol, the row and the field for the bar's width and the shown folder.
  void placeParts();
  // Hides the leading segments that do not fit the bar, behind the "…" segment.
  void fitRow();
  void scrollToEnd();
  void returnPressed();
  // Tells why a typed path was not opened: nothing is there, or what is there is no folder.
  void sayNotAFolder(const QString& text, bool exists);
  void handleOutsideClick(QMouseEvent* event);
  void installClickMonitor();
  void removeClickMonitor();
  void applyColours();

  std::optional<Url> url_;
  QString currentPathString_;
  QLabel* iconImageView_ = nullptr;
  QScrollArea* scrollView_ = nullptr;
  QWidget* stackView_ = nullptr;
  QHBoxLayout* stackLayout_ = nullptr;
  QLineEdit* pathTextField_ = nullptr;
  QList<PathButton*> buttons_;
  QStringList titles_;  // as drawn
  QList<QLabel*> separators_;
  PathButton* hiddenSegments_ = nullptr;
  QLabel* hiddenSegmentsSeparator_ = nullptr;
  bool clickMonitorInstalled_ = false;
  // Where the keyboard was when the field opened; it goes back there when the field closes.
  QPointer<QWidget> focusBeforeEditing_;
};

}  // namespace korvale
