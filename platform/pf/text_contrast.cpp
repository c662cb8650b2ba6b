/*
 * Turns 0-255 channels into relative luminance through the sRGB curve, and picks black text when
 * its contrast ratio is at least white's.
 */
#include "pf/text_contrast.h"

#include <algorithm>
#include <cmath>

namespace pf {

double relativeLuminance(int red, int green, int blue)
{
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(red) + 0.7152 * channel(green) + 0.0722 * channel(blue);
}

double contrastRatio(double luminanceA, double luminanceB)
{
    return (std::max(luminanceA, luminanceB) + 0.05) / (std::min(luminanceA, luminanceB) + 0.05);
}

bool blackTextReadsOn(int red, int green, int blue)
{
    const double l = relativeLuminance(red, green, blue);
    // Example: grey 128 has luminance about 0.216, ratio 5.3 against black and 3.9 against white,
    // so black.
    return contrastRatio(l, 0.0) >= contrastRatio(l, 1.0);
}

} // namespace pf
