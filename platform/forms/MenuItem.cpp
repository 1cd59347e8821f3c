/*
 * Adds an action to a form; the form's window owns it, so the item must not outlive that window.
 */
#include "MenuItem.h"

#include "Form.h"

#include <QAction>
#include <QWidget>

MenuItem::MenuItem(Form& form, const std::string& caption)
    : m_action(new QAction(QString::fromStdString(caption), form.clientArea()->window()))
{
    form.addMenuAction(m_action);
}

std::string MenuItem::caption() const
{
    return m_action->text().toStdString();
}
