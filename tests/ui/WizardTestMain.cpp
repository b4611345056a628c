// Runs the wizard's tests on Qt's offscreen platform (unless a platform is
// named), with one QApplication for all of them.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QtMessageHandler s_pfnDefaultHandler = nullptr;

// The offscreen platform has no window stacking and says so each time the
// sheet brings itself to the front; that says nothing about the wizard.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& strMessage)
{
    if (strMessage == QStringLiteral("This plugin does not support raise()"))
        return;
    s_pfnDefaultHandler(type, context, strMessage);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every run the pages start appends to the run log below
    // $XDG_STATE_HOME: a folder of this test run's own, never the user's.
    const QTemporaryDir stateDir;
    if (!stateDir.isValid())
        return 1;
    qputenv("XDG_STATE_HOME", stateDir.path().toUtf8());
    s_pfnDefaultHandler = qInstallMessageHandler(FilterMessages);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
