#pragma once
// What every control of a form has: a rectangle in the form's scale unit, a visibility and a
// place in the form's tab order.
//
// A control's widget belongs to the form's client area and goes with the form; the control
// object itself is a handle that the form holds as a member.

#include "Design.h"

class Form;
class QWidget;

class Control {
public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // The rectangle in the scale unit of the form, relative to its client area.
    double left() const;
    double top() const;
    double width() const;
    double height() const;
    void setLeft(double left);
    void setTop(double top);
    void setWidth(double width);
    void setHeight(double height);

    // The control's own visibility, whether or not its form is shown.
    bool visible() const;
    void setVisible(bool visible);

    int tabIndex() const { return m_tabIndex; }

protected:
    // Takes the widget into the form's client area at the designed rectangle.
    Control(Form& form, QWidget* widget, const RectTwips& rect, int tabIndex, bool visible);
    ~Control() = default;

    QWidget* widget() const { return m_widget; }
    const Form& form() const { return m_form; }

private:
    Form& m_form;
    QWidget* m_widget;
    int m_tabIndex;
};
