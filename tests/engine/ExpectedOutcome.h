#pragma once

#include <QSize>

#include <cstdlib>

// What a test file should do in the converter, and how its output's size is judged.
enum class Outcome { converts, fails, either };

// Raster outputs may differ by one pixel on the short side (rounding); drawings are exact.
inline bool sizeMatches(QSize actual, QSize expected, bool exact)
{
    if (exact)
        return actual == expected;
    const bool landscape = expected.width() >= expected.height();
    const int longActual = landscape ? actual.width() : actual.height();
    const int longExpected = landscape ? expected.width() : expected.height();
    const int shortActual = landscape ? actual.height() : actual.width();
    const int shortExpected = landscape ? expected.height() : expected.width();
    return longActual == longExpected && std::abs(shortActual - shortExpected) <= 1;
}
