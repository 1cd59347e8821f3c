// The forms tests run on Qt's offscreen platform, inside one forms application.

#include "forms/Runtime.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QtMessageHandler toolkitHandler = nullptr;

// The offscreen platform says of every window that it cannot pass on size hints or raise it;
// those lines would bury the tests' own output.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QStringLiteral("This plugin does not support")))
        return;
    toolkitHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests start the test program again for the one case, so the child has a forms
    // application of its own instead of a forked copy of the parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    toolkitHandler = qInstallMessageHandler(quietOffscreenNotes);
    FormsApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
