#pragma once
// Resting the text caret of a box that waits for the user. Private to the forms runtime.
//
// A blinking caret wakes the program twice a second and has the toolkit repaint and flush its
// window each time, for as long as a box waits, whether or not anybody looks at it. While a
// CaretRest exists, a caret that has blinked for the rest delay without the user typing or
// clicking stops blinking and stays shown, as GTK's carets do on the same desktops, until the
// next key, click or activation of a window. The desktop's blink rate comes back when the object
// goes. Only one exists at a time (one box is open at a time); on the toolkit's thread.

#include <QObject>
#include <QTimer>

#include <chrono>

class CaretRest : public QObject {
public:
    static constexpr std::chrono::milliseconds kDefaultRestDelay{10'000};

    explicit CaretRest(std::chrono::milliseconds restDelay = kDefaultRestDelay);
    ~CaretRest() override;
    CaretRest(const CaretRest&) = delete;
    CaretRest& operator=(const CaretRest&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rest();
    void blinkAgain();

    int m_desktopFlashTimeMs;
    QTimer m_restTimer;
};
