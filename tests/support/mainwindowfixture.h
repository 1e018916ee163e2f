#pragma once

// Ground for the tests of the main window: the operations test's model, a
// desktop that records, the light palette, and the window and any Cover Flow
// window a test opened gone before the model is.

#include "model/operationstesting.h"
#include "support/fakeworkspace.h"
#include "ui/coverflow/coverflowwindow.h"
#include "ui/kit/kit.h"
#include "ui/shell/mainwindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <memory>

// The screen the test platform calls `name`, or nullptr where it has none.
inline QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

class MainWindowFixture : public OperationsTest
{
protected:
    void SetUp() override
    {
        OperationsTest::SetUp();
        QApplication::setPalette(kit::lightPalette());
    }
    void TearDown() override
    {
        window.reset();
        // A Cover Flow window a test presented reads this test's model: it goes with it.
        if (CoverFlowWindow *flow = CoverFlowWindow::current()) {
            flow->close();
            delete flow;
        }
        OperationsTest::TearDown();
    }

    FakeWorkspace workspace;
    std::unique_ptr<MainWindow> window;
};
