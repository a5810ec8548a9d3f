// A name from outside (a file's, a folder's, a server's) may hold bidirectional controls: a
// right-to-left override (U+202E) draws "invoice", U+202E, "gpj.exe" as "invoiceexe.jpg" and turns
// Korvale's words after it around; a right-to-left isolate (U+2067) takes what follows into its own
// direction. Wherever Korvale shows such a name, in its own sentence or on its own, the controls show
// as their abbreviations, the words around the name keep their order, and a screen reader still
// hears the name as it is.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <memory>

#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "app/WindowsTabBarView.h"
#include "app/WindowsTabItemView.h"
#include "browser/DetailViewController.h"
#include "browser/NoAccessView.h"
#include "compare/ComparisonListModel.h"
#include "compare/ComparisonListView.h"
#include "compare/FolderComparisonEngine.h"
#include "compare/FolderComparisonToolbarButton.h"
#include "compare/FolderComparisonView.h"
#include "compare/FolderSnapshotView.h"
#include "files/model/FileItem.h"
#include "files/model/QuickAccessStore.h"
#include "navigation/AddressBarView.h"
#include "navigation/PathButton.h"
#include "navigation/SidebarViewController.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/PlainToolTips.h"
#include "remote/ScriptedServer.h"
#include "remote/servers/dirsync/RemoteSyncTableModel.h"
#include "remote/servers/dirsync/RemoteSyncView.h"
#include "remote/servers/dirsync/RemoteSyncWindowController.h"
#include "remote/servers/transfers/RemoteTransferRow.h"
#include "support/MarkupName.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "sync/FolderSyncProfileStore.h"
#include "sync/FolderSyncView.h"
#include "sync/SyncTestSupport.h"
#include "tools/BatchRenameViewController.h"
#include "tools/DropStackView.h"
#include "tools/QuicklookViewController.h"
#include "transfers/TransferRowView.h"
#include "transfers/TransferTask.h"
#include "ui/ConflictQuestion.h"
#include "ui/ElidedLabel.h"
#include "ui/ItemInfoWindow.h"
#include "ui/WidgetText.h"

namespace korvale {
namespace {

using test::privateHome;
using test::tipText;
using test::waitUntil;
using test::writeFile;

// A paint device that keeps the texts drawn on it, in the order they are drawn, and nothing else:
// what a delegate that paints its own row hands the painter.
class DrawnTexts : public QPaintDevice {
 public:
  QStringList texts;

  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return 1200;
      case PdmHeight:
        return 200;
      case PdmWidthMM:
      case PdmHeightMM:
        return 300;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return 256;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  class Engine : public QPaintEngine {
   public:
    explicit Engine(QStringList* texts) : QPaintEngine(QPaintEngine::AllFeatures), texts_(texts) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { *texts_ << item.text(); }
    Type type() const override { return QPaintEngine::User; }

   private:
    QStringList* texts_;
  };
  mutable Engine engine_{&texts};
};

// The texts a view's delegate draws for a row.
QString drawnRow(QAbstractItemView* view, const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(view->viewport());
  option.rect = QRect(0, 0, 1100, 40);
  option.state = QStyle::State_Enabled;
  option.font = view->font();
  DrawnTexts device;
  {
    QPainter painter(&device);
    view->itemDelegateForIndex(index)->paint(&painter, option, index);
  }
  return device.texts.join(QString());
}

// The texts a widget draws, in the order it draws them.
QString drawnBy(QWidget* widget) {
  DrawnTexts device;
  widget->render(&device);
  return device.texts.join(QString());
}

QString makeFolder(const QString& path) {
  QDir().mkpath(path);
  return path;
}

// The snapshot panel with its folder chooser answered by the test.
class ChoosingSnapshotView : public FolderSnapshotView {
 public:
  std::optional<QString> answer;

 protected:
  std::optional<QString> runFolderChooser(Chooser) override { return answer; }
};

// What a screen reader hears of a widget.
QString spokenName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Where each of `words` is drawn, left to right, when `text` is laid out on one line in `font` as a
// label lays it out (in the direction its first strong letter gives); -1 for a word it lacks.
QList<qreal> drawnAt(const QString& text, const QFont& font, const QStringList& words) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(100000);
  layout.endLayout();
  QList<qreal> xs;
  qsizetype from = 0;
  for (const QString& word : words) {
    const qsizetype at = text.indexOf(word, from);
    xs << (at < 0 ? -1 : line.cursorToX(int(at)));
    if (at >= 0) from = at + word.size();
  }
  return xs;
}

struct Name {
  QString name;
  QString shown;  // as it is drawn: its controls by their abbreviations
  // Pieces of the name that read left to right, in the order they must be drawn.
  QStringList pieces;
};

// What a place shows of a name.
struct Shown {
  QString drawn;  // the text as it is handed to drawing
  QFont font;     // in which it is drawn
  // What a screen reader hears of it; none where it is read as it is drawn (a window's title, a
  // menu's entry).
  std::optional<QString> spoken;
  QStringList before, after;  // Korvale's words around the name, in the order they are drawn
};

}  // namespace

TEST(NamesAmongWords, NoNameTurnsItsPlaceAroundOrHidesItsControls) {
  PlainToolTips::install(qApp);
  const Name names[] = {
      {"invoice\u202Egpj.exe", "invoice\u2039RLO\u203Agpj.exe", {"invoice", "\u2039RLO\u203A", "gpj", ".exe"}},
      {"\u2067\u05D3\u05D5\u05D7.pdf", "\u2039RLI\u203A\u05D3\u05D5\u05D7.pdf", {"\u2039RLI\u203A", ".pdf"}},
  };
  QWidget window;
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  std::unique_ptr<QWidget> host;
  std::unique_ptr<FolderSyncEngine> engine;
  QPointer<RemoteSyncWindowController> serverSync;
  const QString home = privateHome() + "/among";
  // A window whose tab shows a folder of the name.
  const auto windowOn = [&](const QString& name) {
    auto* controller = new MainWindowViewController;
    auto* shownWindow = new MainWindow(controller);
    host.reset(shownWindow);
    shownWindow->resize(900, 650);
    shownWindow->show();
    const FileItemPtr folder = FileItem::fromLocalURL(Url::fromLocalFile(makeFolder(home + "/window/" + name)));
    controller->tabControllers()[0]->mainSplitVC()->activeDetailVC()->navigateTo(folder, false);
    return controller;
  };
  struct Place {
    const char* what;
    std::function<Shown(const QString& name)> show;
  };
  const std::vector<Place> places = {
      {"the conflict question",
       [&](const QString& name) {
         Shown shown;
         const QString existing = writeFile(home + "/there/" + name, "old");
         ConflictItems items;
         items.existing = ConflictItem::ofLocalPath(existing);
         items.incoming = ConflictItem::ofLocalPath(existing);
         QTimer::singleShot(0, [&] {
           QWidget* alert = nullptr;
           waitUntil([&] { return (alert = QApplication::activeModalWidget()) != nullptr; });
           if (!alert) return;
           if (auto* text = alert->findChild<QLabel*>("alertInformative")) {
             shown.drawn = text->text();
             shown.font = text->font();
           }
           if (auto* picture = alert->findChild<QLabel*>("conflictExistingPicture")) shown.spoken = spokenName(picture);
           alert->findChild<QPushButton*>("alertButton1")->click();  // Skip
         });
         ConflictQuestion::ask(name, ConflictQuestion::Form::shownFolder, &window, items);
         shown.before = QStringList{"An item named"};
         shown.after = QStringList{"already exists", "replace it"};
         return shown;
       }},
      {"the No Access page of a server",
       [&](const QString& name) {
         auto* page = new NoAccessView;
         host.reset(page);
         page->resize(700, 400);
         page->showServerUnreachable(name, QString());
         page->show();
         return Shown{page->messageLabel()->text(), page->messageLabel()->font(), spokenName(page->messageLabel()),
                      QStringList{"The server of"}, QStringList{"cannot be reached", "network"}};
       }},
      {"a row of the sync panel, and its tooltip",
       [&](const QString& name) {
         QDir(home + "/left").removeRecursively();
         writeFile(home + "/left/" + name, "x");
         QDir().mkpath(home + "/right");
         engine = std::make_unique<FolderSyncEngine>(
             test::syncProfile(SyncEndpoint::local(home + "/left"), SyncEndpoint::local(home + "/right")));
         auto* panel = new FolderSyncView(engine.get());
         host.reset(panel);
         panel->resize(900, 700);
         panel->show();
         if (!test::scanToPreview(*engine)) return Shown{};
         const QModelIndex row = panel->entryList()->model()->index(0, 0);
         const QPointer<QWidget> tip = test::shownToolTip(panel->entryList(), row);
         EXPECT_TRUE(tip);
         // The tooltip reads as the row does.
         if (tip) {
           EXPECT_TRUE(tipText(tip).contains(names[name == names[0].name ? 0 : 1].shown));
         }
         return Shown{drawnRow(panel->entryList(), row), panel->entryList()->font(),
                      row.data(Qt::AccessibleTextRole).toString(), QStringList{"Copy"}, QStringList{}};
       }},
      {"a row of a server sync",
       [&](const QString& name) {
         QDir(home + "/site").removeRecursively();
         writeFile(home + "/site/" + name, "x");
         auto server = std::make_shared<test::ScriptedServer>(privateHome() + "/server");
         server->listings["/srv/site"] = {};
         RemoteConnection connection;
         connection.host = "www.example.invalid";
         serverSync = RemoteSyncWindowController::show(
             RemoteSyncSession::create(connection, server, home + "/site", "/srv/site"));
         if (!waitUntil([&] { return !serverSync->session()->isBusy(); }, 10000)) return Shown{};
         QTreeView* list = serverSync->syncView()->entryList();
         const QModelIndex row = list->model()->index(0, RemoteSyncTableModel::nameColumn);
         return Shown{drawnRow(list, row), list->font(), row.data(Qt::AccessibleTextRole).toString(), {}, {}};
       }},
      {"a row of the transfer list",
       [&](const QString& name) {
         TransferTask task;
         task.id = QUuid::createUuid();
         task.fileName = name;
         task.status = TransferStatus::failed;
         task.errorDescription = "The file \"" + name + "\" is no longer there.";
         auto* row = new TransferRowView(task);
         host.reset(row);
         row->resize(1000, 90);
         row->show();
         // The name, then the failure's sentence that names it again.
         const QList<ElidedLabel*> labels = row->findChildren<ElidedLabel*>();
         QString drawn;
         for (ElidedLabel* label : labels)
           if (!label->text().isEmpty()) drawn += label->shownText() + "  ";
         return Shown{drawn, labels.value(0) ? labels.value(0)->font() : row->font(), spokenName(row), QStringList{},
                      QStringList{"Failed", "is no longer there"}};
       }},
      {"a row of Transfer Status",
       [&](const QString& name) {
         RemoteTransferEntry entry;
         entry.fileName = name;
         entry.status = RemoteTransferEntry::Status::failed;
         entry.failureMessage = "\u201C" + name + "\u201D could not be read.";
         auto* row = new RemoteTransferRow(entry);
         host.reset(row);
         row->resize(1000, 80);
         row->show();
         return Shown{row->nameLabel()->shownText() + "  " + row->statusLabel()->text(), row->font(), spokenName(row),
                      QStringList{}, QStringList{"Failed:", "could not be read"}};
       }},
      {"a segment of the address bar",
       [&](const QString& name) {
         QDir().mkpath(home + "/path/" + name);
         auto* bar = new AddressBarView;
         host.reset(bar);
         bar->resize(1000, 30);
         bar->show();
         bar->updatePath(Url::fromLocalFile(home + "/path/" + name));
         QApplication::processEvents();
         const QList<PathButton*> buttons = bar->findChildren<PathButton*>();
         PathButton* last = nullptr;
         for (PathButton* button : buttons)
           if (button->isVisible() && button->pathURL() && button->pathURL()->path().endsWith(name)) last = button;
         if (!last) return Shown{};
         return Shown{last->text(), last->font(), spokenName(last), {}, {}};
       }},
      {"the title of Quick Look",
       [&](const QString& name) {
         auto* pane = new QuicklookViewController;
         host.reset(pane);
         pane->resize(600, 700);
         pane->show();
         pane->updatePreview(FileItem::fromLocalURL(Url::fromLocalFile(writeFile(home + "/look/" + name, "x"))));
         return Shown{pane->nameLabel()->shownText(), pane->nameLabel()->font(), spokenName(pane->nameLabel()), {}, {}};
       }},
      {"the preview of Batch Rename",
       [&](const QString& name) {
         QDir(home + "/rename").removeRecursively();
         auto* sheet = new BatchRenameViewController(
             {FileItem::fromLocalURL(Url::fromLocalFile(writeFile(home + "/rename/" + name, "x")))});
         host.reset(sheet);
         sheet->show();
         QTableWidgetItem* cell = sheet->previewTableView()->item(0, 0);
         if (!cell) return Shown{};
         return Shown{
             cell->text(), sheet->previewTableView()->font(), cell->data(Qt::AccessibleTextRole).toString(), {}, {}};
       }},
      {"a row of the Drop Stack",
       [&](const QString& name) {
         auto* row = new DropStackItemRow(Url::fromLocalFile(writeFile(home + "/stack/" + name, "x")));
         host.reset(row);
         row->resize(500, 40);
         row->show();
         return Shown{row->nameLabel()->text(), row->nameLabel()->font(), spokenName(row->nameLabel()), {}, {}};
       }},
      {"the menu of saved syncs",
       [&](const QString& name) {
         QDir().mkpath(home + "/left");
         QDir().mkpath(home + "/right");
         engine = std::make_unique<FolderSyncEngine>(
             test::syncProfile(SyncEndpoint::local(home + "/left"), SyncEndpoint::local(home + "/right")));
         auto* panel = new FolderSyncView(engine.get());
         host.reset(panel);
         panel->show();
         panel->showSaveSheet();
         panel->saveNameField()->setText(name);
         QTest::keyClick(panel->saveNameField(), Qt::Key_Return);
         QMenu* menu = panel->profilesButton()->menu();
         menu->aboutToShow();
         QString drawn;
         for (QAction* action : menu->actions())
           if (action->text().startsWith("Delete")) drawn = action->text();
         const std::vector<FolderSyncProfile> saved = FolderSyncProfileStore::shared().profiles;
         for (const FolderSyncProfile& profile : saved) FolderSyncProfileStore::shared().remove(profile.id);
         return Shown{drawn, menu->font(), std::nullopt, QStringList{"Delete"}, {}};
       }},
      {"a place in the sidebar",
       [&](const QString& name) {
         UserDefaults::standard().setBool("QuickAccessInitialized", true);
         const QStringList pinned = QuickAccessStore::shared().paths();
         QuickAccessStore::shared().setPaths({makeFolder(home + "/pinned/" + name)});
         auto* sidebar = new SidebarViewController;
         host.reset(sidebar);
         sidebar->resize(250, 500);
         sidebar->show();
         Shown shown;
         QTreeView* view = sidebar->outlineView();
         for (int row = 0; row < view->model()->rowCount(); ++row) {
           const QModelIndex index = view->model()->index(row, 0);
           if (index.data().toString() == name)
             shown = Shown{drawnRow(view, index), view->font(), index.data().toString(), {}, {}};
         }
         QuickAccessStore::shared().setPaths(pinned);
         return shown;
       }},
      {"the title of the Info window",
       [&](const QString& name) {
         auto* info = new ItemInfoWindow(writeFile(home + "/info/" + name, "x"));
         host.reset(info);
         info->show();
         return Shown{info->windowTitle(), info->font(), spokenName(info), {}, QStringList{"Info"}};
       }},
      {"the title of a window",
       [&](const QString& name) {
         windowOn(name);
         return Shown{host->windowTitle(), host->font(), std::nullopt, {}, {}};
       }},
      {"a tab of a window",
       [&](const QString& name) {
         MainWindowViewController* controller = windowOn(name);
         WindowsTabItemView* tab = controller->tabBar()->tabItemViews()[0];
         return Shown{drawnBy(tab), tab->font(), spokenName(tab), {}, {}};
       }},
      {"a row of Folder Comparison",
       [&](const QString& name) {
         const QString left = home + "/compare-left", right = home + "/compare-right";
         QDir(left).removeRecursively();
         writeFile(left + "/" + name, "x");
         makeFolder(right);
         auto* button = new FolderComparisonToolbarButton;
         host.reset(button);
         button->getFolders = [&] {
           return FolderComparisonToolbarButton::FolderPair{Url::fromLocalFile(left), Url::fromLocalFile(right)};
         };
         button->show();
         QTest::mouseClick(button->button(), Qt::LeftButton);
         FolderComparisonView* view = button->view();
         if (!view || !waitUntil([&] { return view->engine()->phase() == ComparisonPhase::done(); })) return Shown{};
         ComparisonListView* list = view->list();
         const QModelIndex row = list->listModel()->index(0, 0);
         return Shown{drawnRow(list, row), list->font(), row.data(Qt::AccessibleTextRole).toString(), QStringList{"←"},
                      QStringList{}};
       }},
      {"the outcome of a snapshot",
       [&](const QString& name) {
         const QString source = makeFolder(home + "/snap/" + name);
         const QString destination = makeFolder(home + "/snapshots");
         auto* panel = new ChoosingSnapshotView;
         host.reset(panel);
         panel->show();
         for (const auto& [chooser, path] : {std::pair{FolderSnapshotView::Chooser::source, source},
                                             std::pair{FolderSnapshotView::Chooser::destination, destination}}) {
           panel->answer = path;
           QTest::mouseClick(panel->folderRow(chooser), Qt::LeftButton);
         }
         QDir(source).removeRecursively();
         QSignalSpy finished(panel, &FolderSnapshotView::snapshotFinished);
         QTest::mouseClick(panel->createButton(), Qt::LeftButton);
         if (!waitUntil([&] { return finished.count() == 1; }, 20000) || !panel->statusMessage()) return Shown{};
         for (QLabel* label : panel->findChildren<QLabel*>())
           if (WidgetText::sentenceOf(label) == *panel->statusMessage())
             return Shown{label->text(), label->font(), spokenName(label), {}, QStringList{"couldn't be copied"}};
         return Shown{};
       }},
  };

  for (const Name& n : names) {
    for (const Place& place : places) {
      SCOPED_TRACE(QString(QLatin1String(place.what) + " showing " + n.shown).toStdString());
      const Shown shown = place.show(n.name);
      ASSERT_FALSE(shown.drawn.isEmpty());
      // The controls show by their abbreviations, and none is left to reorder what is drawn.
      EXPECT_TRUE(shown.drawn.contains(n.shown)) << shown.drawn.toStdString();
      EXPECT_FALSE(shown.drawn.contains(QChar(0x202E)) || shown.drawn.contains(QChar(0x2067)))
          << shown.drawn.toStdString();
      // Korvale's words before the name, the name's pieces, and the words after it, left to right.
      const QStringList words = shown.before + n.pieces + shown.after;
      const QList<qreal> xs = drawnAt(shown.drawn, shown.font, words);
      EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()) && !xs.contains(-1))
          << words.join(" | ").toStdString() << ": " << QDebug::toString(xs).toStdString();
      // A screen reader hears the name as it is.
      if (shown.spoken) {
        EXPECT_TRUE(shown.spoken->contains(n.name)) << shown.spoken->toStdString();
      }
      host.reset();
      engine.reset();
      if (serverSync) serverSync->close();
      delete serverSync.data();
    }
  }
}

}  // namespace korvale
