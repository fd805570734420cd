// The halvora core module is compiled through this one file.
#include "include_halvora_core.h"
#include "TextNumbers.cpp"
#include "SafeText.cpp"
#include "CRC32.cpp"
#include "AudioClickProcessor.cpp"
#include "MidiPorts.cpp"
#include "MIDISysExComm.cpp"
