#pragma once
// A top-level item of a form's menu bar. Its form gets a menu bar with the first item; the
// client area keeps its size, and the window grows by the bar's height.

#include <string>

class Form;
class QAction;

class MenuItem {
public:
    MenuItem(Form& form, const std::string& caption);
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    std::string caption() const;

private:
    QAction* m_action;
};
