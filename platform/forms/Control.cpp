/*
 * Places a widget in a form's client area and translates its rectangle between the form's scale
 * unit and pixels. The designed rectangle comes in twips, whatever that unit is; the getters and
 * setters use the form's unit. No copy of the rectangle is kept: the getters convert the widget's
 * current pixel geometry, so a value set may read back rounded to whole pixels.
 */
#include "Control.h"

#include "Form.h"
#include "Twips.h"

#include <QWidget>

Control::Control(Form& form, QWidget* widget, const RectTwips& rect, int tabIndex, bool visible)
    : m_form(form), m_widget(widget), m_tabIndex(tabIndex)
{
    // The parent comes first because setParent hides the widget and the geometry is relative to
    // the parent; the visibility is therefore set last.
    m_widget->setParent(form.clientArea());
    const double twipsX = twipsPerPixel(Axis::Horizontal);
    const double twipsY = twipsPerPixel(Axis::Vertical);
    m_widget->setGeometry(twipsToPixels(rect.left, twipsX), twipsToPixels(rect.top, twipsY),
                          twipsToPixels(rect.width, twipsX), twipsToPixels(rect.height, twipsY));
    m_widget->setVisible(visible);
}

double Control::left() const
{
    return fromPixels(m_widget->x(), m_form.scaleUnit(), Axis::Horizontal);
}

double Control::top() const
{
    return fromPixels(m_widget->y(), m_form.scaleUnit(), Axis::Vertical);
}

double Control::width() const
{
    return fromPixels(m_widget->width(), m_form.scaleUnit(), Axis::Horizontal);
}

double Control::height() const
{
    return fromPixels(m_widget->height(), m_form.scaleUnit(), Axis::Vertical);
}

void Control::setLeft(double left)
{
    // The other coordinate is handed back in pixels, so it is not converted and rounded again.
    m_widget->move(toPixels(left, m_form.scaleUnit(), Axis::Horizontal), m_widget->y());
}

void Control::setTop(double top)
{
    m_widget->move(m_widget->x(), toPixels(top, m_form.scaleUnit(), Axis::Vertical));
}

void Control::setWidth(double width)
{
    m_widget->resize(toPixels(width, m_form.scaleUnit(), Axis::Horizontal), m_widget->height());
}

void Control::setHeight(double height)
{
    m_widget->resize(m_widget->width(), toPixels(height, m_form.scaleUnit(), Axis::Vertical));
}

bool Control::visible() const
{
    // isVisible() would be false for every control while the form is hidden.
    return !m_widget->isHidden();
}

void Control::setVisible(bool visible)
{
    m_widget->setVisible(visible);
}
