// SPDX-License-Identifier: MIT
#include "CounterColour.h"

#include <algorithm>
#include <cmath>

namespace {

// WCAG relative luminance of an sRGB colour.
double Luminance(const QColor& colour) {
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

constexpr double TextContrast = 4.5;

}  // namespace

double ContrastRatio(const QColor& first, const QColor& second) {
    const double a = Luminance(first);
    const double b = Luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor CounterColour(const QColor& background) {
    const QColor navy(0, 0, 128);
    if (ContrastRatio(navy, background) >= TextContrast) return navy;
    // Blues of navy's hue, nearest to navy first: a step darker, a step lighter, and so on.
    // A dark background finds its blue among the lighter ones, a middle grey perhaps among the
    // darker ones.
    const int navyLightness = navy.lightness();
    QColor best = navy;
    double bestContrast = ContrastRatio(navy, background);
    for (int step = 1; step <= 255; ++step) {
        for (const int lightness : {navyLightness - step, navyLightness + step}) {
            if (lightness < 0 || lightness > 255) continue;
            const QColor blue = QColor::fromHsl(240, 255, lightness);
            const double contrast = ContrastRatio(blue, background);
            if (contrast >= TextContrast) return blue;
            if (contrast > bestContrast) {
                best = blue;
                bestContrast = contrast;
            }
        }
    }
    return best;
}
