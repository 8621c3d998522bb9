/*
 * Opens each of the program's dialogs at two fonts, the design's and a large bold one, and expects
 * CutTexts to report no problem for any of them. Every dialog is answered through WhenModal, which
 * is armed before the call that opens the dialog. The walk lambda records the dialog's problems
 * while it is still open and then clicks the named button to close it. Nine dialogs are opened in
 * each font round: four file-exists questions (two paths, each resumable or not), then
 * authorization, configuration, e-mail settings, about, and the exit question.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include "GuiFixture.h"
#include "TextChecks.h"
#include "gui/Configuration.h"
#include "settings/Globals.h"
#include "util/Stringroutines.h"

using TProblems = std::vector<std::string>;

TEST_F(GuiTest, EveryDialogShowsItsTextsWholeAtTheDesignAndAtALargeBoldFont)
{
    // Long enough that the file-exists label may shorten it; the label must still keep its file
    // name at the end.
    const std::string longPath =
        "/home/someone/Downloads/mirrors/debian/dists/bookworm/main/installer-amd64/"
        "current/images/netboot/debian-installer/amd64/netboot-with-a-long-name.tar.gz";
    for (const TFontDesc &font : {MainWindowDesignFont(), LargeBoldFont()}) {
        SCOPED_TRACE(FontDescription(font));
        Open();
        AppFont = font;
        Main->FormPaint();
        std::vector<std::pair<std::string, TProblems>> found;
        auto walk = [&found](QWidget *w, const char *button) {
            // Each dialog is keyed by its title and object name, so a failure at the end names the
            // dialog it came from.
            found.emplace_back(w->windowTitle().toStdString() + " " + w->objectName().toStdString(),
                               CutTexts(w));
            ClickButton(w, QString::fromUtf8(button));
        };
        // There are four rounds: two paths, each offered as resumable and not. Each round arms its
        // answer before ShowFileExists opens the dialog.
        for (const std::string &path : {Path("short.bin"), longPath}) {
            for (const bool resumable : {false, true}) {
                WhenModal([&](QWidget *w) {
                    auto *label = w->findChild<QLabel *>(QStringLiteral("lblFile"));
                    ASSERT_NE(label, nullptr);
                    // A path too long for the screen may be shortened in the middle; the whole
                    // text is then in its tool tip.
                    const QString whole = QString::fromStdString(path + " already exists.");
                    // Only a text that differs from the whole sentence counts as shortened. Its
                    // tool tip must then carry the whole sentence, and the shortened text must
                    // still end with the file name.
                    if (label->text() != whole) {
                        EXPECT_EQ(label->toolTip(), whole);
                        EXPECT_TRUE(label->text().endsWith(
                            QStringLiteral("netboot-with-a-long-name.tar.gz already exists.")))
                            << label->text().toStdString();
                    }
                    walk(w, "Skip");
                });
                Main->ShowFileExists(path, resumable);
            }
        }
        // Each dialog below follows the same order: the answer is armed first, and the next call
        // opens the dialog.
        WhenModal([&](QWidget *w) { walk(w, "Cancel"); });
        std::string user, password;
        Main->AskAuthorization(0, "http://127.0.0.1/private/report.txt", user, password);
        WhenModal([&](QWidget *w) { walk(w, "Cancel"); });
        Main->mnuConfigure->trigger();
        WhenModal([&](QWidget *w) { walk(w, "Cancel"); });
        TfrmConfigureEMail(Status.get()).Execute();
        WhenModal([&](QWidget *w) { walk(w, "OK"); });
        Main->mnuAbout->trigger();
        WhenModal([&](QWidget *w) { walk(w, "No"); });
        Main->AskYesNo("Confirm Exit",
                       "Currently transfering " + longPath + ".\nDo you want to cancel the transfer?");

        // Each list is compared with an empty one, so a failure prints both the problems and the
        // dialog's name.
        for (const auto &[dialog, problems] : found)
            EXPECT_EQ(problems, TProblems{}) << dialog;
        // Nine means four file-exists questions and five other dialogs. A dialog that never opened
        // adds no entry, and its WhenModal fails on its own.
        EXPECT_EQ(found.size(), 9u);
        // Both windows are dropped at the end of each font round, before the next round's Open.
        Main.reset();
        Status.reset();
    }
}
