// Forms: default instances, load and activation events, geometry in twips and scale units.

#include "forms/Form.h"
#include "forms/Label.h"
#include "forms/MenuItem.h"
#include "forms/Runtime.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Exercises Form through small probe forms that share one design, 200 by 100 pixels at 96 dpi. The
// lifetime and activation tests use forms that count their events in static storage, and pump the
// event loop before they read the activation counts. The geometry tests use local forms and
// compare twips, scale units and the underlying Qt window. Default instances outlive the test that
// made them, so the fixture unloads them after each one.
FormDesign designOf(ScaleUnit unit, BorderStyle border)
{
    FormDesign design;
    design.caption = "Probe";
    design.border = border;
    design.clientWidthTwips = 3000; // 200 pixels at 96 dpi
    design.clientHeightTwips = 1500;
    design.scaleUnit = unit;
    return design;
}

// Counts what happens to it; every count lives outside the form, so that it survives unloading.
struct Counts {
    int made = 0;
    int loaded = 0;
    int activated = 0;
    // The form that the load handler got when it asked for the default instance, kept so that a
    // test can compare addresses.
    Form* seenByLoad = nullptr;
};

// Each Id makes a separate class, with its own counts and its own default instance. Tests use
// different Ids so that their counts do not mix.
template <int Id> class CountingForm : public Form {
public:
    static inline Counts counts;

    // Counted in the constructor, so a second instance would show even if its load handler did not
    // run.
    CountingForm() : Form(designOf(ScaleUnit::Pixel, BorderStyle::Sizable)) { ++counts.made; }

protected:
    void Form_Load() override
    {
        ++counts.loaded;
        // A load handler may use its own form; that is the form being loaded, not a second one.
        counts.seenByLoad = &defaultInstance<CountingForm<Id>>();
    }
    void Form_Activate() override { ++counts.activated; }
};

class FormTest : public ::testing::Test {
protected:
    void TearDown() override { UnloadAllForms(); }
};

// Waits for the offscreen platform to report the window's activation and for the posted handler.
void settle()
{
    // Several passes, because handling the platform's report may itself post the activation
    // handler, which then waits for a later pass.
    for (int i = 0; i < 5; ++i)
        DoEvents();
}

TEST_F(FormTest, DefaultInstanceIsMadeAndLoadedOnFirstUseOnly)
{
    using F = CountingForm<1>;
    F::counts = {};
    EXPECT_EQ(F::counts.made, 0) << "no form exists before its first use";
    const HWND handle = F::defaultInstance<F>().hWnd();
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(F::counts.made, 1);
    EXPECT_EQ(F::counts.loaded, 1);
    EXPECT_EQ(F::counts.seenByLoad, &F::defaultInstance<F>());

    F& again = F::defaultInstance<F>();
    EXPECT_EQ(again.caption(), "Probe");
    EXPECT_EQ(again.hWnd(), handle);
    EXPECT_FALSE(again.isVisible()) << "using a form does not show it";
    EXPECT_EQ(F::counts.made, 1);
    EXPECT_EQ(F::counts.loaded, 1) << "the load handler runs once";

    UnloadAllForms();
    F::defaultInstance<F>();
    EXPECT_EQ(F::counts.made, 2);
    EXPECT_EQ(F::counts.loaded, 2);
}

TEST_F(FormTest, EachFormClassHasItsOwnInstance)
{
    CountingForm<2>::counts = {};
    CountingForm<3>::counts = {};
    // The template argument picks the instance, not the class the call is written on, so both
    // calls can go through Form.
    Form& a = Form::defaultInstance<CountingForm<2>>();
    Form& b = Form::defaultInstance<CountingForm<3>>();
    EXPECT_NE(&a, &b);
    EXPECT_NE(a.hWnd(), b.hWnd());
    EXPECT_EQ(CountingForm<2>::counts.loaded, 1);
    EXPECT_EQ(CountingForm<3>::counts.loaded, 1);
}

TEST_F(FormTest, ActivationCountsOnlyMovesBetweenTheProgramsForms)
{
    using A = CountingForm<4>;
    using B = CountingForm<5>;
    A::counts = {};
    B::counts = {};
    A& a = A::defaultInstance<A>();
    a.show();
    settle();
    EXPECT_EQ(A::counts.activated, 1) << "the first showing activates";

    // A window that is no form, such as a message box, takes the focus and gives it back.
    QWidget other;
    other.show();
    other.activateWindow();
    settle();
    QWidget* aWindow = a.clientArea()->window();
    aWindow->activateWindow();
    settle();
    // Without this, the unchanged count below could simply mean that the window never became
    // active again.
    ASSERT_TRUE(aWindow->isActiveWindow());
    EXPECT_EQ(A::counts.activated, 1) << "coming back from a window that is no form is no activation";

    B& b = B::defaultInstance<B>();
    b.show();
    settle();
    EXPECT_EQ(B::counts.activated, 1);
    aWindow->activateWindow();
    settle();
    // The count goes from 1 to 2 only now: the return from the plain widget left it alone, the
    // return from form B raises it.
    EXPECT_EQ(A::counts.activated, 2) << "moving from one form to another activates it";
}

TEST_F(FormTest, MeasuresTheClientInItsScaleUnitAndTheWindowInTwips)
{
    const double perPixelX = twipsPerPixel(Axis::Horizontal);
    const double perPixelY = twipsPerPixel(Axis::Vertical);
    for (const ScaleUnit unit : {ScaleUnit::Pixel, ScaleUnit::Twip}) {
        for (const BorderStyle border : {BorderStyle::Sizable, BorderStyle::FixedSingle}) {
            struct Probe : Form {
                Probe(ScaleUnit u, BorderStyle b) : Form(designOf(u, b)) {}
            } form(unit, border);
            // One scale unit per pixel, or the twips in a pixel. At 96 dpi that makes the expected
            // client width 200 in pixels or 3000 in twips.
            const double unitX = unit == ScaleUnit::Pixel ? 1 : perPixelX;
            const double unitY = unit == ScaleUnit::Pixel ? 1 : perPixelY;
            EXPECT_EQ(form.scaleWidth(), 200 * unitX);
            EXPECT_EQ(form.scaleHeight(), 100 * unitY);
            EXPECT_EQ(form.widthTwips(), 200 * perPixelX) << "no frame before the window is shown";

            // At 15 twips to the pixel, 3000 + 85 = 3085 twips is 205.67 pixels. It is rounded to
            // 206, so the width reads back as 3090 twips, not as the value set.
            form.setWidthTwips(form.widthTwips() + 85); // 5.67 pixels, taken as 6
            // 360 twips are exactly 24 pixels, so the height goes from 100 to 124 without
            // rounding.
            form.setHeightTwips(form.heightTwips() + 360);
            EXPECT_EQ(form.widthTwips(), 206 * perPixelX);
            EXPECT_EQ(form.scaleWidth(), 206 * unitX) << "the client area follows at once";
            EXPECT_EQ(form.scaleHeight(), 124 * unitY);

            // Whole pixels are used for the position, so that it reads back exactly.
            form.setLeftTwips(30 * perPixelX);
            form.setTopTwips(40 * perPixelY);
            EXPECT_EQ(form.leftTwips(), 30 * perPixelX);
            EXPECT_EQ(form.topTwips(), 40 * perPixelY);
        }
    }
}

TEST_F(FormTest, MenuBarLeavesTheClientAreaAsDesigned)
{
    struct WithMenu : Form {
        // The menu item attaches itself to the form while the form is being constructed, so the
        // bar is in place before anything is measured.
        WithMenu() : Form(designOf(ScaleUnit::Pixel, BorderStyle::Sizable)), item(*this, "Grabber") {}
        MenuItem item;
    } form;
    EXPECT_EQ(form.item.caption(), "Grabber");
    EXPECT_EQ(form.scaleWidth(), 200);
    EXPECT_EQ(form.scaleHeight(), 100);
    const auto* window = qobject_cast<QMainWindow*>(form.clientArea()->window());
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->menuWidget(), nullptr);
    EXPECT_EQ(window->height(), 100 + window->menuWidget()->height()) << "the window grows by the bar";
    // The client area starts right below the bar; together with the height check this shows that
    // the bar takes none of the designed 100 pixels.
    EXPECT_EQ(form.clientArea()->y(), window->menuWidget()->height());
}

TEST_F(FormTest, FixedSingleWindowsCannotBeResizedByHand)
{
    struct Fixed : Form {
        Fixed() : Form(designOf(ScaleUnit::Twip, BorderStyle::FixedSingle)) {}
    } fixed;
    const QWidget* window = fixed.clientArea()->window();
    // Equal minimum and maximum sizes are what stops a user from resizing a Qt window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);

    struct Sizable : Form {
        Sizable() : Form(designOf(ScaleUnit::Twip, BorderStyle::Sizable)) {}
    } sizable;
    // The same design with only the border changed, to show that the size lock comes from the
    // border style.
    EXPECT_NE(sizable.clientArea()->window()->minimumSize(), sizable.clientArea()->window()->maximumSize());
}

} // namespace
