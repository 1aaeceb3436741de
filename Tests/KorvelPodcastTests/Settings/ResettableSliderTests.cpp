// The neutral slider: a double-click resets once without moving the knob, fills clamp, focus goes.

#include "KorvelPodcast/Settings/ResettableSlider.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

using KorvelPodcast::ResettableSlider;

TEST(ResettableSliderTest, DoubleClickResetsOnceAndKeepsTheValue) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* slider = new ResettableSlider(&window);
    layout->addWidget(field);
    layout->addWidget(slider);
    slider->setFixedSize(200, 20);
    slider->setRange(0, 10);
    slider->setValue(2);
    int resets = 0;
    std::vector<double> moved;
    slider->setOnReset([&] { ++resets; });
    QObject::connect(slider, &ResettableSlider::valueChanged, [&](double v) { moved.push_back(v); });
    window.show();

    // A single click sets the value from the pointer and leaves no focus behind.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_NEAR(slider->value(), 5, 0.1);
    EXPECT_FALSE(slider->hasFocus());
    const double before = slider->value();
    moved.clear();
    // The double-click event itself, far from the knob: the base handler would press there.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(180, 10), slider->mapToGlobal(QPointF(180, 10)),
                      Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(slider, &twice);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(180, 10));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(slider->value(), before) << "the double-click itself moves nothing";
    EXPECT_TRUE(moved.empty());
    EXPECT_FALSE(slider->hasFocus());
}

TEST(ResettableSliderTest, FillsAreClampedToTheTrack) {
    struct Row {
        double value, minimum, maximum, fraction;
    } rows[] = {
        {-5, 0, 10, 0}, {15, 0, 10, 1}, {5, 0, 10, 0.5},
        {3, 3, 3, 0},   {4, 3, 3, 1},   {std::numeric_limits<double>::quiet_NaN(), 0, 1, 0},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(ResettableSlider::fraction(row.value, row.minimum, row.maximum), row.fraction)
            << row.value << " in " << row.minimum << " … " << row.maximum;
}
