// Message boxes, input boxes and the Save dialog, answered from the keyboard as a user would.

#include "forms/CaretRest.h"
#include "forms/CommonDialog.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/Runtime.h"
#include "forms/RuntimeError.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Once a modal window is up and has the focus, runs the step on it. The step runs from the
// window's own event loop, as a user's keys would arrive.
void whenModalShows(std::function<void(QWidget& modal)> step)
{
    // The call that opens the window blocks until it is answered, so the step has to be arranged
    // before that call; this timer then polls from inside the window's own loop.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        QWidget* modal = QApplication::activeModalWidget();
        // Steps send keys to the focus widget without checking it for null, so all three
        // conditions must hold before one runs.
        if (modal == nullptr || QApplication::focusWidget() == nullptr || !modal->isActiveWindow())
            return;
        // The timer stops before the step, because a step that runs events would otherwise let it
        // fire again and answer twice. It is deleted later since its own handler is still running.
        timer->stop();
        timer->deleteLater();
        step(*modal);
        // A step that failed half-way leaves the window open; it is closed so that the case ends.
        QTimer::singleShot(2000, modal, [window = QPointer<QWidget>(modal)] {
            // An answered window is hidden or gone by now, and neither counts as a failure.
            if (window && window->isVisible()) {
                ADD_FAILURE() << "the modal window was not answered";
                window->close();
            }
        });
    });
    timer->start(10);
}

void pressKeys(std::initializer_list<Qt::Key> keyList)
{
    // The keys are copied into a vector because the initializer list's array no longer exists when
    // the step runs. The focus widget is looked up again for each key, as a key may move the
    // focus.
    whenModalShows([keys = std::vector<Qt::Key>(keyList)](QWidget&) {
        for (const Qt::Key key : keys)
            QTest::keyClick(QApplication::focusWidget(), key);
    });
}

TEST(MsgBox, ReturnsTheButtonPressed)
{
    // Return takes the default button, which is Yes in a Yes/No box. Escape gives No there, but Ok
    // in a box whose only button is OK. The letters work without Alt.
    const struct {
        int flags;
        Qt::Key key;
        int result;
    } cases[] = {
        {MsgBoxStyle::YesNo, Qt::Key_Return, MsgBoxResult::Yes},
        {MsgBoxStyle::YesNo, Qt::Key_N, MsgBoxResult::No},
        {MsgBoxStyle::YesNo, Qt::Key_Y, MsgBoxResult::Yes},
        {MsgBoxStyle::YesNo, Qt::Key_Escape, MsgBoxResult::No},
        {MsgBoxStyle::OkOnly, Qt::Key_Return, MsgBoxResult::Ok},
        {MsgBoxStyle::Exclamation, Qt::Key_Escape, MsgBoxResult::Ok},
        {MsgBoxStyle::Information, Qt::Key_Return, MsgBoxResult::Ok},
    };
    for (const auto& c : cases) {
        pressKeys({c.key});
        EXPECT_EQ(MsgBox("Question", c.flags, "Zelbo"), c.result) << "flags " << c.flags << " key " << c.key;
    }
}

TEST(MsgBox, ShowsTitleTextAndIcon)
{
    const struct {
        int flags;
        QMessageBox::Icon icon;
        int buttons;
    } cases[] = {
        {MsgBoxStyle::YesNo, QMessageBox::NoIcon, 2},
        {MsgBoxStyle::OkOnly, QMessageBox::NoIcon, 1},
        {MsgBoxStyle::Exclamation, QMessageBox::Warning, 1},
        {MsgBoxStyle::Information, QMessageBox::Information, 1},
    };
    for (const auto& c : cases) {
        // Capturing the row by reference is sound because the step runs inside the MsgBox call
        // below, before the loop moves on.
        whenModalShows([&c](QWidget& modal) {
            auto* box = qobject_cast<QMessageBox*>(&modal);
            // A failed ASSERT returns from this lambda only, leaving the box open; the two-second
            // fallback in whenModalShows then closes it so that MsgBox can return.
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Zelbo Frame Grabber"));
            // The leading space is kept, while the "\r\n" passed in below arrives as a single
            // "\n".
            EXPECT_EQ(box->text(), QStringLiteral(" Do you wish to save a sequence of bitmaps ?\n"));
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->buttons().size(), c.buttons);
            QTest::keyClick(&modal, Qt::Key_Return);
        });
        MsgBox(" Do you wish to save a sequence of bitmaps ?\r\n", c.flags, "Zelbo Frame Grabber");
    }
}

TEST(InputBox, ReturnsTheTypedTextOrEmptyOnCancel)
{
    whenModalShows([](QWidget& modal) {
        EXPECT_EQ(modal.windowTitle(), QStringLiteral("Record time "));
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(field, nullptr) << "the text field has the focus";
        // The leading space is typed on purpose: the result must come back untrimmed, as " 12.5".
        QTest::keyClicks(field, QStringLiteral(" 12.5"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    EXPECT_EQ(InputBox("Number of secs to record", "Record time "), " 12.5");

    whenModalShows([](QWidget&) {
        // Text is typed before Escape so that the empty result shows the entry being dropped, not
        // merely a field that was never filled.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(InputBox("Please enter the number of clips to extract.", "Number of clips to extract ?"), "");
}

// The Form base is constructed before the member, so the dialog is given an owner whose base part
// already exists.
struct OwnerForm : Form {
    OwnerForm() : Form(FormDesign{}), dialog(*this) {}
    CommonDialog dialog;
};

class SaveDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("pellox-save-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        // With this set, cancelling throws a RuntimeError instead of returning quietly; the cancel
        // case tries both settings.
        m_form.dialog.cancelError = true;
        m_form.dialog.flags = CommonDialogFlags::HideReadOnly;
        // The description stands before the bar and the pattern after it. There is one such pair,
        // and filterIndex 1 selects it.
        m_form.dialog.filter = "All bitmap files (*.bmp)|*.bmp";
        m_form.dialog.filterIndex = 1;
        // A bare name typed into the dialog resolves against this folder, so "frame" becomes the
        // full path of frame inside m_dir.
        m_form.dialog.initDir = m_dir.string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    OwnerForm m_form;
};

TEST_F(SaveDialogTest, TypedNameAndEnterChooseTheFileAsTyped)
{
    std::ofstream(m_dir / "frame") << "an older file";
    whenModalShows([](QWidget& modal) {
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(field, nullptr) << "the file-name field has the focus";
        // The list is found by its object name, and it shows only the description part of the
        // filter.
        const auto* filters = modal.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(filters, nullptr);
        EXPECT_EQ(filters->currentText(), QStringLiteral("All bitmap files (*.bmp)"));
        QTest::keyClicks(field, QStringLiteral("frame"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    m_form.dialog.showSave();
    // An existing file is chosen without a question, and no extension is added.
    EXPECT_EQ(m_form.dialog.fileName, (m_dir / "frame").string());
}

TEST_F(SaveDialogTest, CancelIsAnErrorWhenAskedFor)
{
    // A recognisable old value shows that cancelling leaves fileName alone rather than clearing
    // it.
    m_form.dialog.fileName = "before";
    pressKeys({Qt::Key_Escape});
    try {
        m_form.dialog.showSave();
        ADD_FAILURE() << "cancelling did not throw";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.category(), RuntimeError::Category::Cancelled);
    }
    EXPECT_EQ(m_form.dialog.fileName, "before");

    // Without the error, the unchanged fileName is the only sign checked here that the dialog was
    // cancelled.
    m_form.dialog.cancelError = false;
    pressKeys({Qt::Key_Escape});
    EXPECT_NO_THROW(m_form.dialog.showSave());
    EXPECT_EQ(m_form.dialog.fileName, "before");
}

// The caret rests once the delay has passed without input; a key wakes it; the desktop's rate is
// back when the box that rested it has gone, so that no later text field stays without a blink.
TEST(CaretRest, RestsAfterTheDelayAndBlinksAgainOnInputAndOnceItEnds)
{
    using namespace std::chrono_literals;
    QStyleHints* hints = QGuiApplication::styleHints();
    // The flash time belongs to the whole application, and 0 means no blinking. A desktop rate of
    // 0 would make rests() true at once and prove nothing, hence the assertion that follows.
    const int desktopFlashTimeMs = hints->cursorFlashTime();
    ASSERT_GT(desktopFlashTimeMs, 0);
    // Waits for the rate to reach 0. One wait may end early on some other event, so it loops; the
    // ten seconds only bound a failure, as the delay under test is 50 ms.
    const auto rests = [hints] {
        const auto generous = std::chrono::steady_clock::now() + 10s;
        while (hints->cursorFlashTime() != 0 && std::chrono::steady_clock::now() < generous)
            DoEventsWaiting(generous);
        return hints->cursorFlashTime() == 0;
    };
    QLineEdit field;
    field.show();
    {
        const CaretRest caretRest(50ms);
        EXPECT_EQ(hints->cursorFlashTime(), desktopFlashTimeMs) << "blinking at first";
        EXPECT_TRUE(rests());
        QTest::keyClick(&field, Qt::Key_A);
        EXPECT_EQ(hints->cursorFlashTime(), desktopFlashTimeMs) << "blinking after a key";
        // The caret must be resting again when the block ends; otherwise the last check would find
        // the desktop's rate without the destructor having restored anything.
        EXPECT_TRUE(rests());
    }
    EXPECT_EQ(hints->cursorFlashTime(), desktopFlashTimeMs);
}

} // namespace
