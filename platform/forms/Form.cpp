#include "Form.h"

#include "Conversions.h"
#include "FormWindow.h"
#include "QtValues.h"
#include "Runtime.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QMetaObject>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include <xcb/xproto.h>

namespace {

// The form that was last the active window among the program's own; activation counts only when
// this changes, so coming back from another program to the same form is no activation.
Form* lastActiveForm = nullptr;

std::vector<std::pair<std::type_index, std::unique_ptr<Form>>>& defaultForms()
{
    static std::vector<std::pair<std::type_index, std::unique_ptr<Form>>> forms;
    return forms;
}

Qt::WindowFlags windowFlagsFor(BorderStyle border)
{
    if (border == BorderStyle::Sizable)
        return Qt::Window;
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

QMargins frameMargins(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

} // namespace

FormWindow::FormWindow(Form& form) : m_form(form) {}

void FormWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_form.windowActivated();
}

void FormWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    m_form.frameMarginsMayHaveChanged();
}

void FormWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    m_form.frameMarginsMayHaveChanged();
}

// The manager announces its frame in a property of the window (_NET_FRAME_EXTENTS), which the
// toolkit reads without an event of its own; the client itself need not move. The form looks
// again once the toolkit has handled the change.
bool FormWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (eventType == "xcb_generic_event_t" &&
        (static_cast<const xcb_generic_event_t*>(message)->response_type & ~0x80) == XCB_PROPERTY_NOTIFY)
        QMetaObject::invokeMethod(
            this, [this] { m_form.frameMarginsMayHaveChanged(); }, Qt::QueuedConnection);
    return QMainWindow::nativeEvent(eventType, message, result);
}

Form::Form(const FormDesign& design)
    : m_window(std::make_unique<FormWindow>(*this)), m_scaleUnit(design.scaleUnit), m_border(design.border),
      m_startPosition(design.startPosition)
{
    m_window->setWindowFlags(windowFlagsFor(design.border));
    m_window->setWindowTitle(QString::fromStdString(design.caption));
    if (design.iconXpm != nullptr)
        m_window->setWindowIcon(QIcon(QPixmap(design.iconXpm)));
    m_client = new QWidget; // owned by the window from here on
    m_window->setCentralWidget(m_client);
    m_client->setAutoFillBackground(true);
    QPalette palette = m_client->palette();
    palette.setColor(QPalette::Window, toQColor(design.backColour));
    m_client->setPalette(palette);
    if (design.font)
        m_client->setFont(toQFont(*design.font));
    setClientSizePixels(twipsToPixels(design.clientWidthTwips, twipsPerPixel(Axis::Horizontal)),
                        twipsToPixels(design.clientHeightTwips, twipsPerPixel(Axis::Vertical)));
}

Form::~Form()
{
    // The window goes first, so that nothing it does while it is destroyed reaches this form.
    m_window.reset();
    if (lastActiveForm == this)
        lastActiveForm = nullptr;
}

std::string Form::caption() const
{
    return m_window->windowTitle().toStdString();
}

void Form::setCaption(const std::string& caption)
{
    m_window->setWindowTitle(QString::fromStdString(caption));
}

double Form::leftTwips() const
{
    return fromPixels(outerRectPixels().x(), ScaleUnit::Twip, Axis::Horizontal);
}

double Form::topTwips() const
{
    return fromPixels(outerRectPixels().y(), ScaleUnit::Twip, Axis::Vertical);
}

double Form::widthTwips() const
{
    return fromPixels(outerRectPixels().width(), ScaleUnit::Twip, Axis::Horizontal);
}

double Form::heightTwips() const
{
    return fromPixels(outerRectPixels().height(), ScaleUnit::Twip, Axis::Vertical);
}

void Form::setLeftTwips(double left)
{
    QRect outer = outerRectPixels();
    outer.moveLeft(toPixels(left, ScaleUnit::Twip, Axis::Horizontal));
    setOuterRectPixels(outer);
}

void Form::setTopTwips(double top)
{
    QRect outer = outerRectPixels();
    outer.moveTop(toPixels(top, ScaleUnit::Twip, Axis::Vertical));
    setOuterRectPixels(outer);
}

void Form::setWidthTwips(double width)
{
    QRect outer = outerRectPixels();
    outer.setWidth(toPixels(width, ScaleUnit::Twip, Axis::Horizontal));
    setOuterRectPixels(outer);
}

void Form::setHeightTwips(double height)
{
    QRect outer = outerRectPixels();
    outer.setHeight(toPixels(height, ScaleUnit::Twip, Axis::Vertical));
    setOuterRectPixels(outer);
}

void Form::placeClientArea(int x, int y, int widthPixels, int heightPixels)
{
    const int menu = menuBarHeightPixels();
    const QRect window(x, y - menu, std::max(widthPixels, 0), std::max(heightPixels, 0) + menu);
    if (m_border == BorderStyle::FixedSingle)
        m_window->setFixedSize(window.size());
    m_window->setGeometry(window);
    layOutNow();
}

void Form::askToFloat()
{
    const QRect client = m_window->geometry();
    // A change of the window's type takes the window off the screen; it is shown again at once,
    // and since no other form of the program became active in between, its activation is none.
    m_border = BorderStyle::FixedSingle;
    m_window->setWindowFlags(windowFlagsFor(m_border) | Qt::Dialog);
    m_window->setFixedSize(client.size());
    m_window->setGeometry(client);
    layOutNow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

int Form::menuBarHeightPixels() const
{
    const QWidget* menu = m_window->menuWidget();
    return menu != nullptr && !menu->isHidden() ? menu->height() : 0;
}

double Form::scaleWidth() const
{
    return fromPixels(m_client->width(), m_scaleUnit, Axis::Horizontal);
}

double Form::scaleHeight() const
{
    return fromPixels(m_client->height(), m_scaleUnit, Axis::Vertical);
}

HWND Form::hWnd() const
{
    return windowHandleOfId(m_window->winId());
}

void Form::show()
{
    if (!m_shownBefore)
        placeAtStart();
    m_shownBefore = true;
    m_window->show();
    // Some platforms know the frame as soon as the window is shown, before any move event.
    frameMarginsMayHaveChanged();
    m_window->raise();
    m_window->activateWindow();
}

void Form::hide()
{
    m_window->hide();
}

bool Form::isVisible() const
{
    return m_window->isVisible();
}

QWidget* Form::clientArea() const
{
    return m_client;
}

void Form::addMenuAction(QAction* action)
{
    // The menu bar takes its height from the window, not from the client area, as a designed
    // client area keeps its size when the design gets a menu bar.
    const QSize client = m_client->size();
    m_window->menuBar()->addAction(action);
    setClientSizePixels(client.width(), client.height());
}

void Form::addTabStop(QWidget* widget, int tabIndex)
{
    m_tabStops.emplace_back(tabIndex, widget);
    std::stable_sort(m_tabStops.begin(), m_tabStops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < m_tabStops.size(); ++i)
        QWidget::setTabOrder(m_tabStops[i - 1].second, m_tabStops[i].second);
}

void Form::setClientSizePixels(int widthPixels, int heightPixels)
{
    const int menuHeight =
        m_window->menuWidget() != nullptr ? m_window->menuWidget()->sizeHint().height() : 0;
    const QSize windowSize(widthPixels, heightPixels + menuHeight);
    if (m_border == BorderStyle::FixedSingle)
        m_window->setFixedSize(windowSize);
    else
        m_window->resize(windowSize);
    layOutNow();
}

// The window's outer rectangle, its frame included, in screen pixels. The toolkit's own idea of a
// window's frame holds only once the window has been shown, and some managers (xfwm4, mutter)
// frame a window before the toolkit hears of it; the manager's frame extents, which the window
// learns from the X server before it is shown, hold all along. No frame without a manager.
QRect Form::outerRectPixels() const
{
    return m_window->geometry().marginsAdded(frameMargins(*m_window));
}

// Places the client area inside the frame, which every manager honours as it is: a position that
// counts the frame would be left to each manager's reading of the window's gravity.
void Form::setOuterRectPixels(const QRect& outer)
{
    const QRect inside = outer.marginsRemoved(frameMargins(*m_window));
    const QRect client(inside.topLeft(), inside.size().expandedTo(QSize(0, 0)));
    if (m_border == BorderStyle::FixedSingle)
        m_window->setFixedSize(client.size());
    m_window->setGeometry(client);
    layOutNow();
}

void Form::layOutNow()
{
    // A hidden window lays out its menu bar and client area only when it is shown, but its
    // client size is read before that, so the layout is brought up to date at once.
    m_window->layout()->invalidate();
    m_window->layout()->activate();
}

bool Form::frameKnown() const
{
    return !frameMargins(*m_window).isNull();
}

// The designed start position. A window without one of its own opens where the design's
// platform first opens such windows, at the top left of the screen's work area, not where a
// manager would choose: the grabber raises the player over its windows, and a manager that
// put the record control over the player (xfwm4 does) would hide its countdown. Its frame's
// corner goes there, which the manager places before it shows the window, so that nothing moves
// under a click once it is shown.
void Form::placeAtStart()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    if (m_startPosition != StartPosition::CenterScreen) {
        m_window->move(screen->availableGeometry().topLeft());
        return;
    }
    const QRect area = screen->geometry();
    QRect outer = outerRectPixels();
    outer.moveTo(area.x() + ToInt32((area.width() - outer.width()) / 2.0),
                 area.y() + ToInt32((area.height() - outer.height()) / 2.0));
    setOuterRectPixels(outer);
    // Before it is first shown, the window manager's frame may not be known yet; once the
    // manager has framed the window, it is centred again with the frame.
    m_placementPending = frameMargins(*m_window).isNull();
}

void Form::frameMarginsMayHaveChanged()
{
    if (!m_placementPending || !m_window->isVisible() || frameMargins(*m_window).isNull())
        return;
    m_placementPending = false;
    placeAtStart();
}

void Form::windowActivated()
{
    if (lastActiveForm == this)
        return;
    lastActiveForm = this;
    // The handler runs after the toolkit has finished switching the active window, as a
    // posted event of its own, since it may run nested message loops for a long time.
    QMetaObject::invokeMethod(
        m_window.get(), [this] { RunAction([this] { Form_Activate(); }); }, Qt::QueuedConnection);
}

void Form::runLoad()
{
    RunAction([this] { Form_Load(); });
}

Form* Form::findDefault(std::type_index type)
{
    for (const auto& [formType, form] : defaultForms()) {
        if (formType == type)
            return form.get();
    }
    return nullptr;
}

void Form::addDefault(std::type_index type, std::unique_ptr<Form> form)
{
    defaultForms().emplace_back(type, std::move(form));
}

void UnloadAllForms()
{
    // Taken out of the list first, so that a form's destruction never sees a half-cleared list.
    auto forms = std::move(defaultForms());
    defaultForms().clear();
    forms.clear();
}
