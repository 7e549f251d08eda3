#pragma once

namespace vandrel::ui {

// The dialog font's base units, in pixels, as Windows derives them: x is the average width of
// the 52 letters A-Z a-z rounded to the nearest pixel, y the font's height (ascent + descent).
struct BaseUnits {
    int x = 0;
    int y = 0;
};

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Base units from the measured width of "A..Za..z" and the font height, rounded as Windows does:
// x = (width / 26 + 1) / 2.
BaseUnits BaseUnitsFromMetrics(int alphabetWidth, int fontHeight);

// a * b / c rounded to the nearest integer, halves away from zero (Windows MulDiv).
int MulDiv(int a, int b, int c);

// Dialog units to pixels: horizontal values * base.x / 4, vertical values * base.y / 8.
int HorizontalPixels(int dialogUnits, BaseUnits base);
int VerticalPixels(int dialogUnits, BaseUnits base);
PixelRect ToPixels(int x, int y, int w, int h, BaseUnits base);

}  // namespace vandrel::ui
