/*
 * Converts quantities between lots and units.
 */
#include "app/base/HeldQuantity.h"

long long UnitsPerLot(bool currency, long long marketLot, long long lotUnits)
{
    const long long size = currency ? lotUnits : marketLot;
    return size > 0 ? size : 1;
}

HeldQuantity HeldIn(long long quantity, QuantityUnit unit, long long unitsPerLot)
{
    const long long per = unitsPerLot > 0 ? unitsPerLot : 1;
    if (unit == QuantityUnit::Lots)
        return {quantity, quantity * per};
    // Units turn into whole lots by integer division toward zero: 250 units at 100 a lot give 2
    // lots and 250 units.
    return {quantity / per, quantity};
}

long long QuantityIn(const HeldQuantity& held, QuantityUnit unit)
{
    return unit == QuantityUnit::Lots ? held.lots : held.units;
}
