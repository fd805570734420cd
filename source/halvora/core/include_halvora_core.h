#pragma once

// Everything of the halvora core module.
#include "TextNumbers.h"
#include "SafeText.h"
#include "CRC32.h"
#include "AudioClickProcessor.h"
#include "MidiPorts.h"
#include "MIDISysExComm.h"
