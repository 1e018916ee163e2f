// The keyboard rules against a window's shortcuts: a focused slider keeps the
// keys it moves by, and the shortcuts still act wherever else the focus is.

#include "ui/kit/keyboard.h"

#include <QApplication>
#include <QMap>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

struct SliderKey
{
    Qt::Key key;
    int value; // the slider's value after the key, from 50
};

// One step is 1, a page 10, the range 0 to 100.
const SliderKey sliderKeys[] = {
    {Qt::Key_Right, 51}, {Qt::Key_Left, 49},   {Qt::Key_Up, 51},     {Qt::Key_Down, 49},
    {Qt::Key_Home, 0},   {Qt::Key_End, 100},   {Qt::Key_PageUp, 60}, {Qt::Key_PageDown, 40},
};

} // namespace

TEST(SliderKeys, goToTheFocusedSliderAndToTheWindowsShortcutsElsewhere)
{
    kit::installKeyboardRules();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *slider = new QSlider(Qt::Horizontal, &window);
    slider->setRange(0, 100);
    slider->setSingleStep(1);
    slider->setPageStep(10);
    slider->setFocusPolicy(Qt::StrongFocus);
    auto *button = new QPushButton(QStringLiteral("Button"), &window);
    layout->addWidget(slider);
    layout->addWidget(button);
    // A shortcut of the whole window on every key a slider moves by, as
    // Cover Flow has on the arrows.
    QMap<int, int> activated;
    for (const SliderKey &k : sliderKeys) {
        auto *shortcut = new QShortcut(QKeySequence(k.key), &window);
        QObject::connect(shortcut, &QShortcut::activated, &window, [&activated, key = k.key] { ++activated[key]; });
    }
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (const SliderKey &k : sliderKeys) {
        SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
        activated.clear();
        slider->setValue(50);
        slider->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }));
        QTest::keyClick(slider, k.key);
        EXPECT_EQ(slider->value(), k.value);
        EXPECT_EQ(activated.value(k.key), 0);

        // Focus anywhere else: the key is the window's shortcut.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));
        QTest::keyClick(button, k.key);
        EXPECT_EQ(activated.value(k.key), 1);
        EXPECT_EQ(slider->value(), k.value);
    }
}
