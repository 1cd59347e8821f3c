#include "CaretRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace {

bool isUserInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::WindowActivate:
        return true;
    default:
        return false;
    }
}

} // namespace

CaretRest::CaretRest(std::chrono::milliseconds restDelay)
    : m_desktopFlashTimeMs(QGuiApplication::styleHints()->cursorFlashTime())
{
    // A caret that does not blink on this desktop has nothing to rest from.
    if (m_desktopFlashTimeMs <= 0)
        return;
    m_restTimer.setSingleShot(true);
    m_restTimer.setInterval(restDelay);
    connect(&m_restTimer, &QTimer::timeout, this, &CaretRest::rest);
    QCoreApplication::instance()->installEventFilter(this);
    m_restTimer.start();
}

CaretRest::~CaretRest()
{
    if (m_desktopFlashTimeMs > 0)
        blinkAgain();
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event)
{
    // Input to any widget of the program restarts the rest.
    if (isUserInput(*event) && watched->isWidgetType()) {
        blinkAgain();
        m_restTimer.start();
    }
    return QObject::eventFilter(watched, event);
}

// A flash time of 0 is the toolkit's caret that does not blink; the text fields follow a change
// at once.
void CaretRest::rest()
{
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretRest::blinkAgain()
{
    QStyleHints* hints = QGuiApplication::styleHints();
    if (hints->cursorFlashTime() != m_desktopFlashTimeMs)
        hints->setCursorFlashTime(m_desktopFlashTimeMs);
}
