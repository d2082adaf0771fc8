/*
 * Checks that a volume from 0 to 1 becomes a slider value from 0 to 100 and back again, for
 * example 0.35 to 35 and 35 to 0.35.
 */
#include "viewer/VolumeToDoubleConvertor.h"

#include <gtest/gtest.h>

TEST(VolumeToDoubleConvertorTest, VolumeAndSliderScaleConvertBothWays)
{
    viewer::VolumeToDoubleConvertor convertor;
    const QMetaType target = QMetaType::fromType<double>();
    EXPECT_DOUBLE_EQ(convertor.Convert(0.35, target, {}, {}).toDouble(), 35.0);
    EXPECT_DOUBLE_EQ(convertor.ConvertBack(35.0, target, {}, {}).toDouble(), 0.35);
    EXPECT_DOUBLE_EQ(convertor.Convert(1.0, target, {}, {}).toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(convertor.ConvertBack(0.0, target, {}, {}).toDouble(), 0.0);
}
