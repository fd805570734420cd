#pragma once

#include <atomic>
#include <sys/types.h>

namespace VekoConfig
{
// How the bytes of a file the user chose (an audio file for a click, a firmware
// image) are read: pread, unless a test puts in its place a read that does not
// return, standing for a stalled network or FUSE mount.
using ChosenFileRead = ssize_t (*) (int fd, void* buffer, size_t count, off_t offset);
std::atomic<ChosenFileRead>& chosenFileRead();
}
