#pragma once

#include <cmath>

namespace VekoConfig
{
// The window's one rounding rule: to the nearest integer, halves away from zero.
inline int nearestInt (double value)
{
    return (int) std::lround (value);
}
}
