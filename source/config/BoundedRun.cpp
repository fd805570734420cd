#include "config/BoundedRun.h"

#include <array>

namespace VekoConfig
{
SingleRunSlot& SingleRunSlot::forProcess (Use use)
{
    // Never destroyed: a given-up thread may release its slot after main returns.
    static const std::array<SingleRunSlot*, 4> slots { new SingleRunSlot(), new SingleRunSlot(), new SingleRunSlot(),
                                                       new SingleRunSlot() };
    return *slots[(std::size_t) use];
}
}
