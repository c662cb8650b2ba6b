#pragma once
// A quantity of a contract counted both ways the terminal uses it: in lots
// (the Lot boxes) and in units (the order form's quantity box and the order
// it sends). The risk reports count a position in one or the other by the
// instrument's kind; reading a report turns it into both once, and every
// reader (the profit and loss, the square-off, the basket, the conversion)
// takes the one it needs instead of multiplying or dividing by a lot itself.

enum class QuantityUnit { Units, Lots };

// The units of one lot as the order form counts them: a currency lot holds
// its lot units (the master's multiplier), any other contract its market
// lot. A size of 0 or less counts as 1.
long long UnitsPerLot(bool currency, long long marketLot, long long lotUnits);

struct HeldQuantity {
    long long lots = 0;
    long long units = 0;

    // The same holding without its sign.
    HeldQuantity magnitude() const { return {lots < 0 ? -lots : lots, units < 0 ? -units : units}; }
    // 1 long, -1 short, 0 flat.
    int sign() const { return units > 0 ? 1 : units < 0 ? -1 : 0; }
    bool operator==(const HeldQuantity&) const = default;
};

// A quantity counted in `unit` of a contract whose lot holds unitsPerLot
// units (0 or less counts as 1). Units that are not whole lots keep their
// whole lots (toward zero); the units are never rounded.
HeldQuantity HeldIn(long long quantity, QuantityUnit unit, long long unitsPerLot);

// The quantity in `unit`.
long long QuantityIn(const HeldQuantity& held, QuantityUnit unit);
