#include "config/BoundedRun.h"

namespace VekoConfig
{
SingleRunSlot& SingleRunSlot::forProcess (Use use)
{
    // Never destroyed: a given-up thread may release its slot after main returns.
    static auto* decode = new SingleRunSlot();
    static auto* firmwareRead = new SingleRunSlot();
    return use == Use::clickDecode ? *decode : *firmwareRead;
}
}
