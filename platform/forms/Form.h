#pragma once
// A form: one top-level window of a forms program, with its client area and its controls.
//
// A program derives one class from Form for each window of its design; the derived class holds
// the controls as members and builds them in its constructor, and it overrides the handlers of
// the events it reacts to. Every form exists once per process: Form::defaultInstance<F>() makes
// it on its first use, runs its load handler, and hands out the same form on every later use.
//
// A form measures its own position and size in twips, frame included, and its client area (the
// window below the caption and the menu bar) in its scale unit. Closing a form's window only
// hides it; the form and its controls stay as they are, and the program ends when its last
// window is closed.

#include "Design.h"
#include "Twips.h"
#include "wintypes/WinTypes.h"

#include <QRect>

#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

class QAction;
class QWidget;
class FormWindow;

enum class BorderStyle {
    Sizable,     // a frame that the user can drag, with caption, minimise, maximise and close
    FixedSingle, // a frame of fixed size, with caption and close
};

enum class StartPosition {
    WindowsDefault, // the top left of the screen's work area
    CenterScreen,   // centred on the screen when it is first shown, keeping its size
};

struct FormDesign {
    std::string caption;
    BorderStyle border = BorderStyle::Sizable;
    double clientWidthTwips = 0;
    double clientHeightTwips = 0;
    Colour backColour = kWhite;
    ScaleUnit scaleUnit = ScaleUnit::Twip;
    StartPosition startPosition = StartPosition::WindowsDefault;
    // The window's icon as XPM text; none when null.
    const char* const* iconXpm = nullptr;
    // The font of controls that set none of their own; the toolkit's when absent.
    std::optional<FontDesign> font;
};

class Form {
public:
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // The one form of class F, made and loaded on the first call.
    template <typename F> static F& defaultInstance();

    std::string caption() const;
    void setCaption(const std::string& caption);

    // The outer rectangle, window manager frame included once the window manager has framed it.
    double leftTwips() const;
    double topTwips() const;
    double widthTwips() const;
    double heightTwips() const;
    void setLeftTwips(double left);
    void setTopTwips(double top);
    void setWidthTwips(double width);
    void setHeightTwips(double height);

    // Asks for the window to be moved and resized so that its client area (below the menu bar)
    // lies at (x, y) on the screen and has that size, in pixels. The window manager may place it
    // otherwise; the X server tells where it went (windowing::GetScreenRect).
    void placeClientArea(int x, int y, int widthPixels, int heightPixels);

    // Asks a tiling window manager, which lays its windows side by side at sizes of its choosing,
    // to let this one float over the others at the size it has: the window is shown again as a
    // dialog of that fixed size, which such managers float (and others frame as they frame any
    // dialog). Coming back from that showing is no activation.
    void askToFloat();

    // The menu bar's height in pixels; 0 without one.
    int menuBarHeightPixels() const;

    // Whether the toolkit knows the window manager's frame around the window: it learns of it
    // from an event of its own, some time after the manager has answered.
    bool frameKnown() const;

    // The client area's size in the scale unit.
    double scaleWidth() const;
    double scaleHeight() const;
    ScaleUnit scaleUnit() const { return m_scaleUnit; }

    // The handle of the form's X window (windowIdOf), made now if it does not exist yet (the form
    // stays hidden).
    HWND hWnd() const;

    // Shows the window and makes it the active one.
    void show();
    void hide();
    bool isVisible() const;

    // For the controls of the form.
    QWidget* clientArea() const;
    void addMenuAction(QAction* action);
    void addTabStop(QWidget* widget, int tabIndex);

protected:
    explicit Form(const FormDesign& design);

    virtual void Form_Load() {}
    virtual void Form_Activate() {}

private:
    friend class FormWindow;

    void setClientSizePixels(int widthPixels, int heightPixels);
    QRect outerRectPixels() const;
    void setOuterRectPixels(const QRect& outer);
    void layOutNow();
    void placeAtStart();
    void windowActivated();
    void frameMarginsMayHaveChanged();

    static Form* findDefault(std::type_index type);
    static void addDefault(std::type_index type, std::unique_ptr<Form> form);
    void runLoad();

    std::unique_ptr<FormWindow> m_window;
    QWidget* m_client = nullptr;
    ScaleUnit m_scaleUnit;
    BorderStyle m_border;
    StartPosition m_startPosition;
    bool m_shownBefore = false;
    bool m_placementPending = false;
    std::vector<std::pair<int, QWidget*>> m_tabStops;
};

// Destroys every default form, so that the next use makes and loads it anew. The application
// does this when it ends; tests do it between cases.
void UnloadAllForms();

template <typename F> F& Form::defaultInstance()
{
    if (Form* existing = findDefault(typeid(F)))
        return static_cast<F&>(*existing);
    auto made = std::make_unique<F>();
    F& form = *made;
    // Registered before the load handler runs, so that a handler using its own form finds it.
    addDefault(typeid(F), std::move(made));
    form.runLoad();
    return form;
}
