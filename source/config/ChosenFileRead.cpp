/*
 * Holds the process-wide read function, atomic so that threads can share it.
 */
#include "config/ChosenFileRead.h"

#include <unistd.h>

namespace VekoConfig
{
std::atomic<ChosenFileRead>& chosenFileRead()
{
    static std::atomic<ChosenFileRead> read { &::pread };
    return read;
}
}
