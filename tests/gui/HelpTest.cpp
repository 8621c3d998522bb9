/*
 * Tests for finding and showing the help file, the about box, and the two menu links that go to
 * the desktop's URL handlers. The help lookup prefers a file beside the executable and next a copy
 * under share/doc beside its bin directory. With neither present, it returns the name beside the
 * program. F1 opens a help viewer at the focused control's context number. A missing help file
 * instead brings up a message box titled with the help's name.
 */
#include <fstream>

#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QLabel>
#include <QRegularExpression>

#include "GuiFixture.h"
#include "gui/AboutBox.h"
#include "gui/BuildSettings.h"
#include "gui/FontConvert.h"
#include "gui/Help.h"
#include "settings/Globals.h"
#include "statuslog/EmailLog.h"

TEST(HelpFile, FoundBesideTheProgramOrWhereItIsInstalled)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/bin"));
    QDir().mkpath(root + QStringLiteral("/share/doc/brisklet"));
    const QString exe = root + QStringLiteral("/bin/brisklet");
    // Neither there: the name beside the program, so that the viewer can say what is missing.
    EXPECT_EQ(HelpFileForExecutable(exe), root + QStringLiteral("/bin/brisklet.html"));
    // Only the installed copy exists now. The result comes back as a canonical path, so the
    // expected value is made canonical too, in case the temporary directory lies behind a link.
    std::ofstream((root + QStringLiteral("/share/doc/brisklet/brisklet.html")).toStdString())
        << "<html></html>";
    EXPECT_EQ(HelpFileForExecutable(exe),
              QDir(root).canonicalPath() + QStringLiteral("/share/doc/brisklet/brisklet.html"));
    std::ofstream((root + QStringLiteral("/bin/brisklet.html")).toStdString()) << "<html></html>";
    // With both files present the one beside the program wins, and it is returned as built,
    // without being made canonical.
    EXPECT_EQ(HelpFileForExecutable(exe), root + QStringLiteral("/bin/brisklet.html"));
}

TEST_F(GuiTest, F1OpensTheHelpAtTheContextOfTheFocusedControl)
{
    Open();
    // The program's own help file, with an anchor for every context.
    SetApplicationHelpFile(QStringLiteral(BRISKLET_SOURCE_DIR "/src/gui/resources/brisklet.html"));
    Main->activateWindow();
    Main->edtAddURL->setFocus();
    // F1 on the focused edit box sets the viewer to that box's context, 2000.
    QTest::keyClick(Main->edtAddURL, Qt::Key_F1);
    ASSERT_NE(HelpViewer(), nullptr);
    EXPECT_TRUE(HelpViewer()->isVisible());
    EXPECT_EQ(HelpViewer()->Context, 2000);
    const QString html = HelpViewer()->Browser->toHtml();
    // The loaded page must hold a named anchor for each context number the windows use.
    for (const char *anchor : {"1000", "2000", "3000", "4000", "5000"})
        EXPECT_NE(html.indexOf(QStringLiteral("name=\"%1\"").arg(QString::fromUtf8(anchor))), -1) << anchor;

    QTest::keyClick(Main->lstbxFiles, Qt::Key_F1);
    // The list of files gives context 1000.
    EXPECT_EQ(HelpViewer()->Context, 1000);
    HelpViewer()->close();

    SetApplicationHelpFile(QString::fromStdString(Path("missing.html")));
    QString title;
    // The answer is armed before ShowHelpContext opens the box for the missing file. The title is
    // read before OK closes the box.
    WhenModal([&title](QWidget *w) {
        title = w->windowTitle();
        ClickButton(w, QStringLiteral("OK"));
    });
    ShowHelpContext(1000);
    EXPECT_EQ(title, QStringLiteral("Brisklet Help"));
}

TEST(AboutBox, VersionLineAndLabels)
{
    AppFont = MainWindowDesignFont();
    TfrmAboutBox box(nullptr, AppFont);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Box"));
    EXPECT_EQ(box.lblName->text(), QStringLiteral("Brisklet"));
    EXPECT_EQ(box.lblName->font().pixelSize(), 16);
    EXPECT_TRUE(box.lblName->font().bold());
    // "Version " + four numbers + " - " + the build date as "Mmm dd yyyy", the day padded by a blank.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^Version \\d+\\.\\d+\\.\\d+\\.\\d+ - [A-Z][a-z]{2} [ 1-3]\\d \\d{4}$"))
                    .match(box.lblVersion->text())
                    .hasMatch())
        << box.lblVersion->text().toStdString();
    // The check goes through DisplayFont, so it holds whether or not the design's face is
    // installed.
    EXPECT_EQ(box.lblVersion->font().family(), DisplayFont(QFont(QStringLiteral("Comic Sans MS"))).family());
}

TEST_F(GuiTest, HomePageAndMailLinksGoToTheDesktopsHandlers)
{
    Open();
    TUrlRecorder recorder;
    // The recorder's Open slot receives the URLs instead of the desktop. The handlers are removed
    // again before the check, so they do not outlast this test.
    for (const char *scheme : {"http", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
    Main->mnuHomePage->trigger();
    Main->mnuEMailAuthor->trigger();
    for (const char *scheme : {"http", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    EXPECT_EQ(recorder.Opened,
              (QStringList{QString::fromStdString(std::string("http://") + HomePageURL),
                           QString::fromStdString(std::string("mailto:") + AuthorEMailAddress +
                                                  "?subject=Brisklet")}));
}
