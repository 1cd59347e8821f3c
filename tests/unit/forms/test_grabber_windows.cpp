// The grabber's two windows as designed, and the record-control window's handlers.

#include "Frmcount.h"
#include "Kadrel.h"
#include "MKadrel.h"
#include "forms/Runtime.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Compares the grabber's two forms with their designed geometry, colours, fonts and icons, and
// checks what their load, activation and click handlers do. Tests obtain a form through its
// default instance, read its properties, and go through the helpers to the Qt widgets beneath when
// they need real fonts, focus order or mouse clicks. The forms and GrabberState are shared by the
// whole process, so the fixture unloads and resets them before and after each test. Activation is
// posted, so tests that depend on it must show the form and then process events.
class GrabberWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        UnloadAllForms();
        GrabberState = GrabberStateRecord{};
        // The tests below write pixel sizes as multiples of 15 twips, which is 1440 twips per inch
        // divided by 96. A failed assertion in SetUp keeps the test body from running.
        ASSERT_EQ(twipsPerPixel(Axis::Horizontal), 15) << "the designs are checked at 96 dpi";
        ASSERT_EQ(twipsPerPixel(Axis::Vertical), 15);
    }
    void TearDown() override
    {
        UnloadAllForms();
        GrabberState = GrabberStateRecord{};
    }
};

// The widgets of a form's labels, in the order the form made them.
QList<QLabel*> labelWidgets(const Form& form)
{
    // Tests pick labels by their place in this list. For Frmcount, 0 is Label8, 4 is Label3 and 5
    // is Label2, so a change in the order of creation changes which label a test clicks.
    return form.clientArea()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
}

QWidget* widgetOf(HWND handle)
{
    return QWidget::find(static_cast<WId>(windowIdOf(handle)));
}

QImage iconImage(const Form& form)
{
    const QIcon icon = form.clientArea()->window()->windowIcon();
    // With an exact 32 by 32 picture in the icon, the pixels examined are the drawn ones and not
    // the result of scaling.
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(GrabberWindows, KadrelIsLaidOutAsDesigned)
{
    Kadrel& kadrel = Kadrel::Default();
    EXPECT_EQ(kadrel.caption(), "Zelbo Mov Grabber");
    EXPECT_EQ(kadrel.scaleUnit(), ScaleUnit::Pixel);
    EXPECT_EQ(kadrel.scaleWidth(), 344);
    EXPECT_EQ(kadrel.scaleHeight(), 331);
    EXPECT_EQ(kadrel.mnu_Grab.caption(), "Grabber");
    EXPECT_EQ(kadrel.clientArea()->palette().color(QPalette::Window), QColor(255, 255, 255));

    const struct {
        PictureBox& picture;
        double left, top, width, height;
        int tabIndex;
    } pictures[] = {{kadrel.Picture2, -1, 0, 346, 238, 3}, {kadrel.Picture1, 101, 463, 592, 258, 2}};
    for (const auto& p : pictures) {
        EXPECT_EQ(p.picture.left(), p.left);
        EXPECT_EQ(p.picture.top(), p.top);
        EXPECT_EQ(p.picture.width(), p.width);
        EXPECT_EQ(p.picture.height(), p.height);
        EXPECT_EQ(p.picture.tabIndex(), p.tabIndex);
        EXPECT_TRUE(p.picture.visible());
    }
    // Picture1 starts at 463 in a client area 331 high, so it lies below the visible part although
    // its visible property is true.
    EXPECT_GT(kadrel.Picture1.top(), kadrel.scaleHeight()) << "the capture buffer is never seen";

    // Tab order follows the tab positions: Picture1 (2) before Picture2 (3).
    QWidget* next = widgetOf(kadrel.Picture1.hWnd())->nextInFocusChain();
    // The focus chain also holds widgets that do not accept the focus; they are passed over to
    // reach the next real tab stop.
    while (next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    EXPECT_EQ(next, widgetOf(kadrel.Picture2.hWnd()));
    EXPECT_EQ(widgetOf(kadrel.Picture2.hWnd())->palette().color(QPalette::WindowText), QColor(255, 255, 255));
}

TEST_F(GrabberWindows, KadrelIsCentredAtTheSizeItHasWhenFirstShown)
{
    // The activation layout grows the window; it has a test of its own.
    GrabberState.RecordControlLoaded = -1;
    Kadrel& kadrel = Kadrel::Default();
    // Starting from the corner makes sure that a centred position later comes from the first
    // showing.
    kadrel.setLeftTwips(0);
    kadrel.setTopTwips(0);
    kadrel.setWidthTwips(321 * 15);
    kadrel.setHeightTwips(240 * 15);
    // Kept to compare after the window has been framed, when the outer size may differ from the
    // client size.
    const double clientWidth = kadrel.scaleWidth();
    const double clientHeight = kadrel.scaleHeight();
    EXPECT_EQ(clientWidth, 321) << "before the window manager's frame is known, the window is all client";
    kadrel.show();
    DoEvents();
    // The platform frames the window as it shows it; the client keeps its size, and the window
    // is centred frame and all.
    EXPECT_EQ(kadrel.scaleWidth(), clientWidth);
    EXPECT_EQ(kadrel.scaleHeight(), clientHeight);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Left edge plus half the outer width, in twips, divided by 15 gives the window's centre in
    // pixels; on a screen 800 wide it should be 400. One pixel of tolerance covers the halving of
    // odd sizes.
    EXPECT_NEAR((kadrel.leftTwips() + kadrel.widthTwips() / 2) / 15, screen.width() / 2.0, 1);
    EXPECT_NEAR((kadrel.topTwips() + kadrel.heightTwips() / 2) / 15, screen.height() / 2.0, 1);

    // Only the first showing places it.
    kadrel.hide();
    // 150 twips are 10 whole pixels, so the value reads back exactly unless the second showing
    // moves the window.
    kadrel.setLeftTwips(150);
    kadrel.show();
    DoEvents();
    EXPECT_EQ(kadrel.leftTwips(), 150);
}

TEST_F(GrabberWindows, ActivationLaysOutThePictureAreas)
{
    Kadrel& kadrel = Kadrel::Default();
    kadrel.setWidthTwips(321 * 15);
    kadrel.setHeightTwips(240 * 15);
    kadrel.show(); // AutoExtract is off: the layout alone. Activation follows as a posted event.
    // Read after show but before DoEvents: the window is up, while the activation handler that
    // enlarges it has yet to run.
    const double widthBefore = kadrel.widthTwips();
    const double heightBefore = kadrel.heightTwips();
    DoEvents();
    // 85 / 15 = 5.67 pixels, rounded to 6, which is 90 twips. The 360 twips of the height are 24
    // pixels exactly.
    EXPECT_EQ(kadrel.widthTwips(), widthBefore + 90) << "85 twips, to whole pixels";
    EXPECT_EQ(kadrel.heightTwips(), heightBefore + 360);
    EXPECT_EQ(kadrel.Picture2.left(), 1);
    EXPECT_EQ(kadrel.Picture2.width(), kadrel.scaleWidth());
    EXPECT_EQ(kadrel.Picture2.height(), kadrel.scaleHeight() - 1);
    EXPECT_EQ(kadrel.Picture1.width(), kadrel.scaleWidth());
    EXPECT_EQ(kadrel.Picture1.height(), kadrel.scaleHeight() - 1);
    // The handler adds a height in twips to a position in pixels. A window 240 pixels high that
    // grows by 24 is 3960 twips, so without a frame the picture would start at pixel 8960.
    EXPECT_EQ(kadrel.Picture1.top(), kadrel.heightTwips() + 5000) << "twips taken as pixels: far below";

    // Once the record-control window has loaded, activation changes nothing.
    Frmcount::Default();
    // Loading Frmcount has set RecordControlLoaded by now, so hiding and showing the main window
    // must not add another 90 twips.
    const double widthAfter = kadrel.widthTwips();
    kadrel.hide();
    kadrel.show();
    DoEvents();
    EXPECT_EQ(kadrel.widthTwips(), widthAfter);
}

TEST_F(GrabberWindows, FrmcountIsLaidOutAsDesigned)
{
    Frmcount& frmcount = Frmcount::Default();
    EXPECT_EQ(frmcount.caption(), "Zelbo - Record Control");
    EXPECT_EQ(frmcount.scaleUnit(), ScaleUnit::Twip);
    // In pixels the client area is 354 by 123, since 5310 / 15 = 354 and 1845 / 15 = 123.
    EXPECT_EQ(frmcount.scaleWidth(), 5310);
    EXPECT_EQ(frmcount.scaleHeight(), 1845);
    EXPECT_EQ(frmcount.clientArea()->palette().color(QPalette::Window), QColor(0, 0, 0));

    const Colour red{255, 0, 0}, blue{0, 0, 255}, cyan{0, 255, 255}, green{0, 255, 0};
    // The rows stand in the order in which the form makes its labels, because row i is compared
    // with widget i below. Sorting them by name or tab position would pair them with the wrong
    // widgets.
    const struct {
        Label& label;
        RectTwips rect;
        const char* caption;
        double points;
        Colour colour;
        Qt::Alignment alignment;
        int tabIndex;
        bool visible;
    } designs[] = {
        {frmcount.Label8, {2235, 975, 240, 210}, "", 8.25, red, Qt::AlignHCenter, 7, true},
        {frmcount.Label7, {3960, 1455, 1275, 210}, "Frames written", 8.25, blue, Qt::AlignLeft, 6, true},
        {frmcount.Label6, {1755, 1455, 1170, 210}, "Write time left", 8.25, blue, Qt::AlignLeft, 5, true},
        {frmcount.Label5, {45, 1455, 1125, 210}, "bmps written", 8.25, blue, Qt::AlignLeft, 4, true},
        {frmcount.Label3, {15, 75, 2175, 330}, "Start Recording", 14.25, cyan, Qt::AlignLeft, 2, true},
        {frmcount.Label2, {2970, 105, 2160, 330}, "Stop Recording", 14.25, green, Qt::AlignLeft, 1, true},
        {frmcount.Label1, {540, 495, 4185, 510}, "Recording in 3", 21.75, red, Qt::AlignHCenter, 0, false},
    };
    const QList<QLabel*> widgets = labelWidgets(frmcount);
    // Fatal, because the loop indexes the list up to 6.
    ASSERT_EQ(widgets.size(), 7);
    for (int i = 0; i < 7; ++i) {
        const auto& d = designs[i];
        SCOPED_TRACE(d.caption);
        EXPECT_EQ(d.label.left(), d.rect.left);
        EXPECT_EQ(d.label.top(), d.rect.top);
        EXPECT_EQ(d.label.width(), d.rect.width);
        EXPECT_EQ(d.label.height(), d.rect.height);
        EXPECT_EQ(d.label.caption(), d.caption);
        EXPECT_EQ(d.label.foreColour(), d.colour);
        EXPECT_EQ(d.label.backColour(), kBlack);
        EXPECT_EQ(d.label.tabIndex(), d.tabIndex);
        // The form is not shown in this test, yet six labels are expected to be visible: the
        // property is the label's own setting, not whether it can be seen on the screen.
        EXPECT_EQ(d.label.visible(), d.visible);
        const QLabel& widget = *widgets[i];
        // The label's properties were checked above; from here on the Qt widget is checked, in
        // case a property is stored but not passed on.
        EXPECT_EQ(widget.text().toStdString(), d.caption);
        // The mask drops the vertical alignment bits, which the design table does not specify.
        EXPECT_EQ(widget.alignment() & Qt::AlignHorizontal_Mask, d.alignment);
        // Sizes in quarter points, such as 8.25 and 21.75, are exact in binary, so the comparison
        // needs no tolerance.
        EXPECT_EQ(widget.font().pointSizeF(), d.points);
        EXPECT_TRUE(widget.font().bold());
        // QFontInfo names the font actually found on the machine, which may differ from the one
        // asked for. Liberation Sans is accepted because its characters have the same widths as
        // Arial's.
        const QString family = QFontInfo(widget.font()).family();
        EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family.toStdString();
        // With Arial's metrics every designed caption fits its label.
        EXPECT_LE(QFontMetrics(widget.font()).horizontalAdvance(widget.text()), widget.width());
    }
}

TEST_F(GrabberWindows, IconsAreTheEyeAndTheFilmReel)
{
    const QImage eye = iconImage(Kadrel::Default());
    const QImage reel = iconImage(Frmcount::Default());
    int bluePixels = 0;
    int colouredReelPixels = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor e = eye.pixelColor(x, y);
            // The comparison adds 0 or 1. A pixel of red 40, green 90, blue 160 counts, as 160
            // exceeds both 100 and 110; a grey one does not.
            bluePixels += e.blue() > e.red() + 60 && e.blue() > e.green() + 20;
            const QColor r = reel.pixelColor(x, y);
            // Fully transparent pixels are left out, since the colour stored in them is not seen.
            // A visible pixel is grey when its three channels are equal.
            colouredReelPixels += r.alpha() > 0 && (r.red() != r.green() || r.green() != r.blue());
        }
    }
    EXPECT_GT(bluePixels, 60) << "the eye has a blue iris";
    EXPECT_EQ(colouredReelPixels, 0) << "the reel is grey";
}

TEST_F(GrabberWindows, LoadingTheRecordControlMarksItLoaded)
{
    EXPECT_EQ(GrabberState.RecordControlLoaded, 0);
    Kadrel::Default();
    EXPECT_EQ(GrabberState.RecordControlLoaded, 0) << "the main window's load does nothing";
    Frmcount::Default();
    // The flags use -1 for true and 0 for false. Loading sets only the loaded flag; the request to
    // start stays 0 until the user clicks.
    EXPECT_EQ(GrabberState.RecordControlLoaded, -1);
    EXPECT_EQ(GrabberState.StartRequested, 0);
}

TEST_F(GrabberWindows, StartRecordingSwapsTheButtonsAndAsksForTheStart)
{
    Frmcount& frmcount = Frmcount::Default();
    frmcount.show();
    frmcount.Label2.setVisible(false); // as the sequence flow does before it waits
    // The first four are Label8, Label7, Label6 and Label5, the captions that only inform.
    const QList<QLabel*> widgets = labelWidgets(frmcount);
    // Clicks on the other labels do nothing.
    for (QLabel* other : {widgets[0], widgets[1], widgets[2], widgets[3]})
        QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(GrabberState.StartRequested, 0);
    EXPECT_TRUE(frmcount.Label3.visible());

    // The click is sent to the Qt widget, so the path from the widget to the form's handler is
    // tested as well. No events are processed before the checks, so the handler must have run
    // during the click.
    QTest::mouseClick(widgets[4], Qt::LeftButton); // Label3, "Start Recording"
    EXPECT_EQ(GrabberState.StartRequested, -1);
    EXPECT_TRUE(frmcount.Label2.visible());
    EXPECT_FALSE(frmcount.Label3.visible());
}

TEST_F(GrabberWindows, AWarningCaptionGrowsItsLabelInsideTheWindow)
{
    Frmcount& frmcount = Frmcount::Default();
    const QString warning = QStringLiteral("Cannot sustain data write rate - Timing marker missed");
    // Label8 is designed 16 pixels wide and starts at pixel 149, so its centre is 149 + 8 = 157.
    // The warning is far wider than that and forces the label to grow.
    frmcount.Label8.setCaption(warning.toStdString());
    const QLabel& widget = *labelWidgets(frmcount)[0];
    const int textWidth = QFontMetrics(widget.font()).horizontalAdvance(warning);
    EXPECT_GE(widget.width(), textWidth);
    EXPECT_GE(widget.x(), 0);
    // Around a centre at 157, a label wider than 314 pixels would start left of the window. It
    // then has to shift right, but must still end within the 354 pixels of the client area.
    EXPECT_LE(widget.x() + widget.width(), frmcount.clientArea()->width());
    // The designed 210 twips are 14 pixels; the longer text must not wrap the label onto a second
    // line.
    EXPECT_EQ(widget.height(), 14) << "a label grows on its line only";
    // Centred text stays centred where the window has room: the designed centre is at 157 pixels.
    EXPECT_NEAR(widget.x() + widget.width() / 2.0, 157, 1);

    frmcount.Label8.setCaption("");
    EXPECT_GE(widget.width(), textWidth) << "a label does not shrink again";
}

using GrabberWindowsDeathTest = GrabberWindows;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why the fixture
// has a second name here.
TEST_F(GrabberWindowsDeathTest, StopRecordingEndsTheProgramAtOnce)
{
    const auto stop = [] {
        Frmcount& frmcount = Frmcount::Default();
        frmcount.show();
        // The handler is expected to end the process during this call. If it returns, the lines
        // below report that and exit with 2.
        QTest::mouseClick(labelWidgets(frmcount)[5], Qt::LeftButton); // Label2, "Stop Recording"
        std::fputs("the click returned", stderr);
        std::exit(2);
    };
    // The statement runs in a child process, so ending the program does not end the test run. Exit
    // code 0 tells the handler's own exit from the fallback's 2.
    EXPECT_EXIT(stop(), ::testing::ExitedWithCode(0), "");
}

} // namespace
