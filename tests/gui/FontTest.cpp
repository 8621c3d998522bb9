/*
 * Checks how a font description becomes a widget font. A face that is not installed falls back to
 * the system's general font, and the size and every style flag carry over. The second test loads
 * such a face from the settings file through Open and the Exit command. It expects the unknown
 * name to be written back unchanged and to stay in AppFont.
 */
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>

#include "GuiFixture.h"
#include "gui/FontConvert.h"
#include "settings/Globals.h"

namespace {

// The face asked for, which the font system may still replace by a stand-in.
QString GeneralFamily()
{
    // The tests compare against this family rather than a fixed name, because the general face
    // differs from system to system.
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace

TEST(DisplayFont, AFaceThatIsNotInstalledShowsAsTheGeneralFontInTheSameSizeAndStyle)
{
    struct TCase
    {
        const char *Name;
        int Size;
        uint8_t Style;
        bool Installed;
    };
    // One case is a missing face with two style bits set. The other two are installed faces with
    // one style bit each, and the second is given in lower case.
    const TCase cases[] = {
        {"No Such Face Brisklet", 15, TFontDesc::fsBold | TFontDesc::fsItalic, false},
        {"DejaVu Serif", 12, TFontDesc::fsUnderline, true},
        {"dejavu serif", 10, TFontDesc::fsStrikeOut, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFontDesc desc = MainWindowDesignFont();
        desc.Name = c.Name;
        desc.SetSize(c.Size);
        desc.Style = c.Style;
        QWidget widget;
        ApplyFontDesc(&widget, desc);
        // An installed face must keep its name exactly as asked for, so the lower-case case
        // expects the lower-case family.
        EXPECT_EQ(widget.font().family(), c.Installed ? QString::fromUtf8(c.Name) : GeneralFamily());
        EXPECT_EQ(widget.font().pointSize(), c.Size);
        EXPECT_EQ(widget.font().bold(), (c.Style & TFontDesc::fsBold) != 0);
        EXPECT_EQ(widget.font().italic(), (c.Style & TFontDesc::fsItalic) != 0);
        EXPECT_EQ(widget.font().underline(), (c.Style & TFontDesc::fsUnderline) != 0);
        EXPECT_EQ(widget.font().strikeOut(), (c.Style & TFontDesc::fsStrikeOut) != 0);
    }
}

TEST_F(GuiTest, AStoredFaceThatIsNotInstalledIsShownAsTheGeneralFontAndKeptInTheFile)
{
    // Size 15 and the stored style are what the later checks read back as point size 15 and bold.
    WriteSettings("[Brisklet Font]\nPixelsPerInch=96\nName=No Such Face Brisklet\nColor=-16777208\n"
                  "Pitch=0\nSize=15\nHeight=-20\nStyle=1\n");
    Open();
    // Both the window and one of its buttons must show the fallback family with the stored size
    // and boldness.
    for (QWidget *w : {static_cast<QWidget *>(Main.get()), static_cast<QWidget *>(Main->btnBeginTransfer)}) {
        EXPECT_EQ(w->font().family(), GeneralFamily());
        EXPECT_EQ(w->font().pointSize(), 15);
        EXPECT_TRUE(w->font().bold());
    }
    // The controls that keep the design's own face: where it is missing, the general font too.
    if (!QFontDatabase::hasFamily(QStringLiteral("Comic Sans MS"))) {
        EXPECT_EQ(Main->edtAddURL->font().family(), GeneralFamily());
    }
    // The edit box keeps its 11-pixel size whatever the stored font is.
    EXPECT_EQ(Main->edtAddURL->font().pixelSize(), 11);
    Main->mnuExit->trigger();
    Main.reset();
    // The file is read only after the window is gone. The stored name must survive even though
    // another face was shown on screen.
    EXPECT_NE(ReadFile("Brisklet.ini").find("Name=No Such Face Brisklet\n"), std::string::npos);
    EXPECT_EQ(AppFont.Name, "No Such Face Brisklet");
}
