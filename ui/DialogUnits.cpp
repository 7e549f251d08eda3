/*
 * Converts dialog units to pixels, with all scaling going through one rounding routine, MulDiv.
 */
#include "ui/DialogUnits.h"

#include <cstdint>

namespace vandrel::ui {

BaseUnits BaseUnitsFromMetrics(int alphabetWidth, int fontHeight) {
    // The first division gives twice the average letter width, so adding 1 before halving rounds
    // it: 338 gives 13, then 7.
    return BaseUnits{(alphabetWidth / 26 + 1) / 2, fontHeight};
}

int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    // Widened first, since the product of two ints can overflow an int.
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t divisor = c;
    const bool negative = (product < 0) != (divisor < 0);
    const std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t divisorMagnitude = divisor < 0 ? -divisor : divisor;
    // Rounding on magnitudes sends halves away from zero: -7 * 1 / 2 becomes (7 + 1) / 2 = 4, then
    // -4.
    const std::int64_t rounded = (magnitude + divisorMagnitude / 2) / divisorMagnitude;
    return static_cast<int>(negative ? -rounded : rounded);
}

int HorizontalPixels(int dialogUnits, BaseUnits base) {
    return MulDiv(dialogUnits, base.x, 4);
}

int VerticalPixels(int dialogUnits, BaseUnits base) {
    return MulDiv(dialogUnits, base.y, 8);
}

PixelRect ToPixels(int x, int y, int w, int h, BaseUnits base) {
    return PixelRect{HorizontalPixels(x, base), VerticalPixels(y, base), HorizontalPixels(w, base),
                     VerticalPixels(h, base)};
}

}  // namespace vandrel::ui
