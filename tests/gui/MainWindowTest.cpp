/*
 * Checks the main window's layout, its menus, URL entry by keyboard and by clipboard, the list
 * commands, row drawing, a long list and the tray. Most cases go through the fixture's Open. They
 * read results both from the manager's URL and status lists and from the Entries model behind the
 * list view, and expect the two to agree. Dialogs are answered with WhenModal armed before the
 * command that opens them. Small helpers flatten widgets and menus into strings, so a whole menu
 * is compared in one assertion.
 */
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include "GuiFixture.h"
#include "gui/EntryList.h"
#include "gui/FontConvert.h"
#include "settings/Globals.h"

namespace {

QString Caption(const QWidget *w)
{
    // Group boxes show their caption as a title; other controls expose a "text" property. A widget
    // without either gives an empty string, which matches the empty captions in the table.
    if (auto *box = qobject_cast<const QGroupBox *>(w))
        return box->title();
    const QVariant text = w->property("text");
    return text.isValid() ? text.toString() : QString();
}

// One menu as rows of "name|caption|enabled", a separator as "-".
std::vector<std::string> MenuRows(const QMenu *menu)
{
    std::vector<std::string> rows;
    for (const QAction *a : menu->actions()) {
        // Each row carries the action's object name, so a renamed action fails as surely as a
        // changed caption or enabled state.
        if (a->isSeparator())
            rows.push_back("-");
        else
            rows.push_back(a->objectName().toStdString() + "|" + a->text().toStdString() + "|" +
                           (a->isEnabled() ? "on" : "off"));
    }
    return rows;
}

std::vector<std::string> Urls(const TfrmMain &main)
{
    return main.Manager.URLList();
}

} // namespace

TEST_F(GuiTest, MainWindowComposition)
{
    Open();
    struct TRow
    {
        const char *Name;
        const char *Class;
        const char *Parent;
        const char *Caption;
        QRect Geometry;
        bool Enabled;
    };
    // Geometries are relative to each parent. For example, the edit box at 10,20 lies inside the
    // group box at 8,6, whose own position is in the client area. Of the buttons, only Begin
    // Transfer starts enabled.
    const TRow rows[] = {
        {"gbxAddURL", "QGroupBox", "ClientArea", "&Add URL", {8, 6, 460, 53}, true},
        {"edtAddURL", "QLineEdit", "gbxAddURL", "", {10, 20, 440, 21}, true},
        {"gbxFiles", "QGroupBox", "ClientArea", "Files To Download", {8, 62, 460, 193}, true},
        {"lstbxFiles", "QListView", "gbxFiles", "", {2, 19, 456, 172}, true},
        {"gbxProgress", "QGroupBox", "ClientArea", "Transfer Progress", {8, 260, 460, 90}, true},
        {"lblFileTransferred", "QLabel", "gbxProgress", "", {2, 20, 456, 18}, true},
        {"lblBytesTransferred", "QLabel", "gbxProgress", "", {2, 40, 456, 18}, true},
        {"lblBatchProgress", "QLabel", "gbxProgress", "", {2, 60, 456, 18}, true},
        {"btnBeginTransfer", "QPushButton", "ClientArea", "&Begin Transfer", {489, 88, 130, 22}, true},
        {"btnAbortTransfer", "QPushButton", "ClientArea", "Abort &Transfer", {489, 146, 130, 22}, false},
        {"btnAbortAllTransfers",
         "QPushButton",
         "ClientArea",
         "Abort A&ll Transfers",
         {489, 204, 130, 22},
         false},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        auto *w = Main->findChild<QWidget *>(QString::fromUtf8(row.Name));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), row.Class);
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), row.Parent);
        EXPECT_EQ(Caption(w).toStdString(), row.Caption);
        EXPECT_EQ(w->geometry(), row.Geometry);
        EXPECT_EQ(w->isEnabled(), row.Enabled);
    }

    EXPECT_EQ(Main->windowTitle(), QStringLiteral("Brisklet"));
    // The design's client area with a third progress line, and no smaller; the window grows.
    EXPECT_EQ(Main->centralWidget()->size(), QSize(632, 352));
    EXPECT_EQ(Main->centralWidget()->minimumSize(), QSize(632, 352));
    EXPECT_TRUE(Main->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Main->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(Main->focusWidget(), Main->edtAddURL);
    // The controls that keep their own fonts, whatever the user's font.
    for (QWidget *w : {static_cast<QWidget *>(Main->edtAddURL), static_cast<QWidget *>(Main->lstbxFiles)}) {
        // The check goes through DisplayFont, so it holds on systems without the design's face.
        // The 11-pixel size must hold whatever the user's font is.
        EXPECT_EQ(w->font().family(), DisplayFont(QFont(QStringLiteral("Comic Sans MS"))).family());
        EXPECT_EQ(w->font().pixelSize(), 11);
    }
    EXPECT_EQ(Main->lblFileTransferred->font().pixelSize(), 13);
    EXPECT_EQ(Main->lblBytesTransferred->alignment(), Qt::AlignCenter);
    EXPECT_EQ(Main->lstbxFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(Main->TrayIcon->isVisible());
    EXPECT_EQ(Main->TrayIcon->toolTip(), QStringLiteral("Brisklet"));
}

TEST_F(GuiTest, MenusAndTrayPopup)
{
    Open();
    const QList<QAction *> bar = Main->menuBar()->actions();
    // Exactly three menus are in the bar, and the indexed checks below depend on this order.
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(bar[1]->text(), QStringLiteral("&Options"));
    EXPECT_EQ(bar[2]->text(), QStringLiteral("&Help"));

    using Rows = std::vector<std::string>;
    // The abort commands start off, matching the disabled abort buttons in the layout.
    EXPECT_EQ(MenuRows(Main->mnuFile),
              (Rows{"mnuBeginTransfer|&Begin Transfer|on", "mnuAbortTransfer|&Abort Transfer|off",
                    "mnuAbortAllTransfers|Abort A&ll Transfers|off", "-", "mnuExit|E&xit|on"}));
    EXPECT_EQ(MenuRows(Main->mnuOptions),
              (Rows{"mnuMonitorClipboard|&MonitorClipboard|on", "mnuLearnSizes|&Learn File Sizes Ahead|on",
                    "-", "mnuShowStatus|&Show Status|on", "-", "mnuConfigure|&Configure|on"}));
    EXPECT_EQ(MenuRows(Main->Help1), (Rows{"mnuHelpContents|Help Contents|on", "-", "mnuAbout|&About|on",
                                           "mnuHomePage|&Home Page|on", "mnuEMailAuthor|&E-Mail Author|on",
                                           "-", "mnuCheckForNewVersion|&Check For New Version|on"}));
    // The tray's Abort All starts enabled, unlike the other abort controls.
    EXPECT_EQ(MenuRows(Main->pmnuTrayIcon),
              (Rows{"pmnuTrayRestore|Restore|on", "-", "pmnuTrayBeginTransfer|Begin Transfer|on",
                    "pmnuTrayAbortTransfer|Abort Transfer|off",
                    "pmnuTrayAbortAllTransfers|Abort All Transfers|on", "-", "pmnuTrayClose|Close|on"}));

    // Submenu rows are indented two blanks under their parent's text. Separators have empty text
    // and so show as empty strings.
    Rows list;
    for (const QAction *a : Main->pmnuFileList->actions()) {
        list.push_back(a->text().toStdString());
        if (a->menu())
            for (const std::string &row : MenuRows(a->menu()))
                list.push_back("  " + row);
    }
    // Add Entries has no submenu, so nothing is indented under it. The two empty rows are the
    // separators around the move commands.
    EXPECT_EQ(list, (Rows{"Clear Status",
                          "  pmnuClearAll|All|on",
                          "  pmnuClearSelected|Selected|on",
                          "  pmnuClearSuccess|Successfully Transferred|on",
                          "  pmnuClearFailed|Failed Transfers|on",
                          "  pmnuClearAborted|Aborted Transfers|on",
                          "Delete Entries",
                          "  pmnuDeleteAll|All|on",
                          "  pmnuDeleteSelected|Selected|on",
                          "  pmnuDeleteSuccess|Successfully Transferred|on",
                          "  pmnuDeleteFailed|Failed Transfers|on",
                          "  pmnuDeleteAborted|Aborted Transfers|on",
                          "Save Entries",
                          "  pmnuSaveAll|All|on",
                          "  pmnuSaveSelected|Selected|on",
                          "  pmnuSaveTransferred|Successfully Transferred|on",
                          "  pmnuSaveFailed|Failed Transfers|on",
                          "  pmnuSaveAborted|Aborted Transfers|on",
                          "Add Entries",
                          "",
                          "Move &Up",
                          "Move &Down",
                          "",
                          "&Open File",
                          "Open Containing &Folder"}));
    EXPECT_EQ(Main->pmnuMoveUp->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Up));
    EXPECT_EQ(Main->pmnuMoveDown->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Down));
}

TEST_F(GuiTest, OptionsMenuChecksFollowTheStateWhenItOpens)
{
    Open();
    MonitorClipboard = false;
    Status->show();
    // aboutToShow is emitted by hand, as opening the menu would, so the checks are refreshed from
    // the current state without a popup.
    Q_EMIT Main->mnuOptions->aboutToShow();
    EXPECT_FALSE(Main->mnuMonitorClipboard->isChecked());
    EXPECT_TRUE(Main->mnuShowStatus->isChecked());

    // Triggering flips each global in either direction: MonitorClipboard from false to true, and
    // LearnSizesAhead from true to false.
    Main->mnuMonitorClipboard->trigger();
    EXPECT_TRUE(MonitorClipboard);
    LearnSizesAhead = true;
    Main->mnuLearnSizes->trigger();
    EXPECT_FALSE(LearnSizesAhead);
    // The status window is closed through its own menu, and the next refresh must clear the Show
    // Status mark.
    Status->mnuClose->trigger();
    Q_EMIT Main->mnuOptions->aboutToShow();
    EXPECT_TRUE(Main->mnuMonitorClipboard->isChecked());
    EXPECT_FALSE(Main->mnuLearnSizes->isChecked());
    EXPECT_FALSE(Main->mnuShowStatus->isChecked());
    // Show Status flips its mark and the window with it.
    Main->mnuShowStatus->trigger();
    EXPECT_TRUE(Status->isVisible());
}

TEST_F(GuiTest, TypingURLsAndEnter)
{
    Open();
    struct TCase
    {
        const char *Typed;
        bool Added;
    };
    const TCase cases[] = {{"ftp://", false}, {"HTTP://host/a", false}, {" http://host/a", false},
                           {"http://", true}, {"ftp://h/f", true},      {"ftp://h/f", true}};
    // Counts the entries accepted so far. After each Enter, both the manager's list and the
    // model's row count must equal it.
    size_t expected = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Typed);
        Main->edtAddURL->clear();
        QTest::keyClicks(Main->edtAddURL, QString::fromUtf8(c.Typed));
        QTest::keyClick(Main->edtAddURL, Qt::Key_Return);
        if (c.Added) {
            ++expected;
            EXPECT_EQ(Main->Manager.URLList().back(), c.Typed);
            // An accepted URL is moved from the box into the list, leaving the box empty.
            EXPECT_TRUE(Main->edtAddURL->text().isEmpty());
        } else {
            // A rejected URL stays in the box, unchanged.
            EXPECT_EQ(Main->edtAddURL->text().toStdString(), c.Typed);
        }
        EXPECT_EQ(Main->Manager.URLList().size(), expected);
        EXPECT_EQ(Main->Entries->rowCount(), static_cast<int>(expected));
    }
}

TEST_F(GuiTest, ClipboardChangesAddValidURLs)
{
    // Text already on the clipboard when the window opens is not taken.
    QGuiApplication::clipboard()->setText(QStringLiteral("http://already.there/at-start"));
    Open();
    EXPECT_TRUE(Urls(*Main).empty());
    MonitorClipboard = true;
    QClipboard *clipboard = QGuiApplication::clipboard();

    clipboard->setText(QStringLiteral("http://example.org/a.zip"));
    clipboard->setText(QStringLiteral("www.example.org"));
    clipboard->setText(QStringLiteral("http://example.org/two\nlines"));
    MonitorClipboard = false;
    clipboard->setText(QStringLiteral("http://example.org/while-off"));
    QApplication::processEvents();
    EXPECT_EQ(Urls(*Main),
              (std::vector<std::string>{"http://example.org/a.zip", "http://example.org/two\nlines"}));
}

TEST_F(GuiTest, KeyboardCutAndCopyInTheEditBoxAreNotTaken)
{
    Open();
    MonitorClipboard = true;
    // Shift+Delete and Ctrl+Insert cut and copy from the edit box. Text the window's own box put
    // on the clipboard must not come back as an entry.
    for (const auto &[key, modifier] :
         {std::pair{Qt::Key_Delete, Qt::ShiftModifier}, std::pair{Qt::Key_Insert, Qt::ControlModifier}}) {
        Main->edtAddURL->setText(QStringLiteral("http://typed/url"));
        Main->edtAddURL->selectAll();
        QTest::keyClick(Main->edtAddURL, key, modifier);
        QApplication::processEvents();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://typed/url"));
        EXPECT_TRUE(Urls(*Main).empty());
        // The next change is taken again.
        QGuiApplication::clipboard()->setText(QStringLiteral("http://copied/elsewhere"));
        QApplication::processEvents();
        EXPECT_EQ(Urls(*Main), (std::vector<std::string>{"http://copied/elsewhere"}));
        // The list is emptied so the second key pair starts from no entries.
        Main->Manager.pmnuDeleteAllClick();
    }
}

TEST_F(GuiTest, WaylandRecheckOnActivationTakesAMissedURLOnce)
{
    Open();
    MonitorClipboard = true;
    Main->RecheckClipboardOnActivate = true;
    // The window was not told of this change; activation looks again.
    const QSignalBlocker quiet(QGuiApplication::clipboard());
    QGuiApplication::clipboard()->setText(QStringLiteral("http://missed/while-away"));
    Main->RecheckClipboard();
    // The recheck is called twice but the URL is added once, so the same clipboard text is not
    // taken a second time.
    Main->RecheckClipboard();
    EXPECT_EQ(Urls(*Main), (std::vector<std::string>{"http://missed/while-away"}));
}

TEST_F(GuiTest, DeleteKeyRemovesTheSelectedRows)
{
    Open();
    // Statuses move with their URLs. Removing rows 1 and 3 leaves rows 0, 2 and 4, and the Skipped
    // status of URL 2 is then at row 1.
    AddEntries({{"http://h/0", ""},
                {"http://h/1", ""},
                {"http://h/2", "Skipped"},
                {"http://h/3", ""},
                {"http://h/4", ""}});
    QItemSelectionModel *selection = Main->lstbxFiles->selectionModel();
    // Rows 1 and 3 are selected with a gap between them, which the extended selection mode allows.
    selection->select(Main->Entries->index(1), QItemSelectionModel::Select);
    selection->select(Main->Entries->index(3), QItemSelectionModel::Select);
    QTest::keyClick(Main->lstbxFiles, Qt::Key_Delete);
    EXPECT_EQ(Urls(*Main), (std::vector<std::string>{"http://h/0", "http://h/2", "http://h/4"}));
    EXPECT_EQ(Main->Manager.StatusList(), (std::vector<std::string>{"", "Skipped", ""}));
    EXPECT_EQ(Main->Entries->rowCount(), 3);
    EXPECT_EQ(Main->Entries->index(1).data(TEntryListModel::StatusRole).toString(),
              QStringLiteral("Skipped"));
}

TEST_F(GuiTest, ListPopupCommands)
{
    Open();
    AddEntries({{"http://h/done", "00:00:05"},
                {"http://h/failed", "Failed!"},
                {"ftp://h/aborted", "Aborted"},
                {"http://h/pending", ""}});
    auto command = [this](const char *name) {
        Main->pmnuFileList->findChild<QAction *>(QString::fromUtf8(name))->trigger();
    };

    // Clear Failed blanks only the "Failed!" status; the other statuses stay as they were.
    command("pmnuClearFailed");
    EXPECT_EQ(Main->Manager.StatusList(), (std::vector<std::string>{"00:00:05", "", "Aborted", ""}));
    // Delete Aborted removes the single entry whose status is Aborted, and the model loses its row
    // too.
    command("pmnuDeleteAborted");
    EXPECT_EQ(Urls(*Main),
              (std::vector<std::string>{"http://h/done", "http://h/failed", "http://h/pending"}));
    EXPECT_EQ(Main->Entries->rowCount(), 3);

    command("pmnuDeleteAll");
    EXPECT_TRUE(Urls(*Main).empty());
    EXPECT_EQ(Main->Entries->rowCount(), 0);
}

// Disabled: on this machine the open dialog of Add Entries was seen to stay open after the test
// accepted it, hanging the run; to be investigated before it runs again.
TEST_F(GuiTest, ListSaveAndAddThroughTheirDialogs)
{
    Open();
    AddEntries({{"http://h/done", "00:00:05"}, {"http://h/failed", "Failed!"}, {"http://h/pending", ""}});
    auto command = [this](const char *name) {
        Main->pmnuFileList->findChild<QAction *>(QString::fromUtf8(name))->trigger();
    };

    // Save Entries and Add Entries go through their dialogs, which open in the destination.
    WhenModal([this](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save List As"));
        EXPECT_EQ(dialog->directory().absolutePath().toStdString() + "/", DestinationDirectory);
        ChooseFile(dialog, Path("list.txt"));
    });
    command("pmnuSaveAll");
    // Only the URLs are written, one per line with CRLF line ends; the statuses are not saved.
    EXPECT_EQ(ReadFile("list.txt"), "http://h/done\r\nhttp://h/failed\r\nhttp://h/pending\r\n");

    WhenModal([this](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select List To Add"));
        ChooseFile(dialog, Path("list.txt"));
    });
    // Adding the saved list puts its three URLs after the three already there, giving six with no
    // duplicates merged.
    command("mnuAddEntries");
    EXPECT_EQ(Urls(*Main).size(), 6u);
    EXPECT_EQ(Main->Entries->rowCount(), 6);

    command("pmnuDeleteAll");
    EXPECT_TRUE(Urls(*Main).empty());
    EXPECT_EQ(Main->Entries->rowCount(), 0);
}

TEST_F(GuiTest, RowsAreDrawnWithTheStatusAt370)
{
    Open();
    AddEntries({{"http://h/a", "Skipped"}, {"http://h/b", ""}});
    TEntryDelegate delegate;
    QStyleOptionViewItem option;
    // The option is 456 wide, the list view's inner width in the layout table, and 17 high, the
    // row height the delegate must report.
    option.rect = QRect(0, 0, 456, 17);
    option.font = Main->lstbxFiles->font();
    option.palette = Main->lstbxFiles->palette();
    EXPECT_EQ(delegate.sizeHint(option, Main->Entries->index(0)).height(), 17);

    auto firstInkFrom = [&](int row, int fromX) {
        QImage image(456, 17, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option, Main->Entries->index(row));
        painter.end();
        // The bottom-right pixel is taken as the background, so the delegate's own fill does not
        // count as ink.
        const QRgb background = image.pixel(455, 16);
        // Columns are scanned from fromX rightwards, top to bottom in each. The first column
        // holding any other pixel is returned, or -1 if none does.
        for (int x = fromX; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != background)
                    return x;
        return -1;
    };
    // The URL starts 2 pixels in; the status, after its two blanks, right of 370.
    const int url = firstInkFrom(0, 0);
    EXPECT_GE(url, 2);
    EXPECT_LT(url, 6);
    // From x = 200 the short URL is already passed, so the first ink is the status, a few pixels
    // right of 370.
    const int status = firstInkFrom(0, 200);
    EXPECT_GT(status, 372);
    EXPECT_LT(status, 386);
    // Row 1 has an empty status, so nothing is drawn right of 200.
    EXPECT_EQ(firstInkFrom(1, 200), -1);

    // A user name and password in a URL stay out of the text the model shows for that row.
    AddEntries({{"ftp://user:secret@h/f", ""}});
    EXPECT_EQ(Main->Entries->index(2).data().toString().indexOf(QStringLiteral("secret")), -1);
}

TEST_F(GuiTest, LongListLoadsIntoTheView)
{
    std::string ini = "[Files]\n";
    // Keys 0 to 99999 under [Files], one URL each.
    for (int i = 0; i < 100000; ++i)
        ini += std::to_string(i) + "=http://host/file" + std::to_string(i) + "\n";
    WriteSettings(ini);
    Open();
    // Key 99999 must land on the last row, so both the count and the order survive loading.
    EXPECT_EQ(Main->Entries->rowCount(), 100000);
    EXPECT_EQ(Main->Entries->index(99999).data(TEntryListModel::URLRole).toString(),
              QStringLiteral("http://host/file99999"));
}

TEST_F(GuiTest, MinimiseGoesToTheTrayAndTheTrayRestores)
{
    Open();
    Main->TrayAvailable = true;
    Main->MinimizeToTray();
    EXPECT_FALSE(Main->isVisible());
    // Minimising to the tray hides the window and shows the icon; Restore reverses both.
    EXPECT_TRUE(Main->TrayIcon->isVisible());
    Main->pmnuTrayRestore->trigger();
    EXPECT_TRUE(Main->isVisible());
    EXPECT_FALSE(Main->TrayIcon->isVisible());

    // A desktop without a tray keeps the window reachable.
    Main->TrayAvailable = false;
    Main->MinimizeToTray();
    EXPECT_TRUE(Main->isVisible());
    EXPECT_FALSE(Main->TrayIcon->isVisible());

    Main->SetTrayToolTip(std::string(80, 'x'));
    // An 80-character tip is shown cut to 62 characters.
    EXPECT_EQ(Main->TrayIcon->toolTip().size(), 62);
}
