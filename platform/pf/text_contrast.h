#pragma once
// Which text reads on a coloured background, by the colours' relative
// luminance: the one rule every cell, bar and label of the program takes
// (the grids' gain and loss colours, the themes' bars and buttons, the login
// dialog's labels on its picture).
#include <cstdint>

namespace pf {

// A colour's relative luminance, 0 (black) to 1 (white); channels 0-255.
double relativeLuminance(int red, int green, int blue);
// The contrast ratio of two colours, 1 to 21.
double contrastRatio(double luminanceA, double luminanceB);
// True when black text reads better than white on the colour (it does
// above a luminance of about 0.18).
bool blackTextReadsOn(int red, int green, int blue);

} // namespace pf
