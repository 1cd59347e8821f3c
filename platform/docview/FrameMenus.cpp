// The main window's menu bar and accelerator table, built from the template's resources.

#include "FrameWnd.h"

#include "Resources.h"

#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace {

// The Qt key of a virtual key; Qt::Key_unknown for one no accelerator table of ours uses.
Qt::Key qtKeyFor(WPARAM virtualKey)
{
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return static_cast<Qt::Key>(Qt::Key_A + static_cast<int>(virtualKey - 'A'));
    if (virtualKey >= '0' && virtualKey <= '9')
        return static_cast<Qt::Key>(Qt::Key_0 + static_cast<int>(virtualKey - '0'));
    if (virtualKey >= 0x70 && virtualKey <= 0x7B)
        return static_cast<Qt::Key>(Qt::Key_F1 + static_cast<int>(virtualKey - 0x70));
    switch (virtualKey) {
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_SPACE:
        return Qt::Key_Space;
    case VK_INSERT:
        return Qt::Key_Insert;
    case VK_DELETE:
        return Qt::Key_Delete;
    default:
        return Qt::Key_unknown;
    }
}

QKeySequence keysOf(const AcceleratorResource& accelerator)
{
    Qt::KeyboardModifiers modifiers;
    if (accelerator.modifiers & FCONTROL)
        modifiers |= Qt::ControlModifier;
    if (accelerator.modifiers & FSHIFT)
        modifiers |= Qt::ShiftModifier;
    if (accelerator.modifiers & FALT)
        modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, qtKeyFor(accelerator.virtualKey)));
}

constexpr const char* kCommandProperty = "commandId";

} // namespace

void CFrameWnd::buildMenuBar(const MenuResource& menu)
{
    QMenuBar* bar = menuBar();
    for (const PopupMenuResource& popup : menu.popups) {
        QMenu* dropDown = bar->addMenu(QString::fromStdString(popup.title));
        for (const MenuItemResource& item : popup.items) {
            if (item.isSeparator()) {
                dropDown->addSeparator();
                continue;
            }
            // The text after "\t" is shown right-aligned as the item's key; the key itself works
            // through the accelerator table, as it would with the menu closed.
            QAction* action = dropDown->addAction(QString::fromStdString(item.text));
            action->setProperty(kCommandProperty, item.command);
            const UINT command = item.command;
            connect(action, &QAction::triggered, this, [this, command] { issueCommand(command); });
        }
        connect(dropDown, &QMenu::aboutToShow, this, [this, dropDown] { updateCommandStates(dropDown); });
        updateCommandStates(dropDown);
    }
}

void CFrameWnd::updateCommandStates(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        const QVariant command = action->property(kCommandProperty);
        if (command.isValid())
            action->setEnabled(OnCmdMsg(command.toUInt(), Dispatch::Query));
    }
}

void CFrameWnd::installAccelerators(const std::vector<AcceleratorResource>& table)
{
    for (const AcceleratorResource& accelerator : table) {
        // The key is taken even when its command is disabled, as an accelerator table does; the
        // command is issued only when someone handles it.
        auto* shortcut = new QShortcut(keysOf(accelerator), this);
        shortcut->setContext(Qt::WindowShortcut);
        const UINT command = accelerator.command;
        connect(shortcut, &QShortcut::activated, this, [this, command] { issueCommand(command); });
    }
}
