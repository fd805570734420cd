#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace VekoConfig
{
// What a click's audio file may declare. A header outside these bounds is
// damaged or hostile and is refused before a sample is decoded.
// Up to 64 channels: 22.2 sound and third-order ambisonics fit; only the first
// is used. With the widest sample of the offered encodings (64-bit float), a
// frame then takes at most 512 bytes.
constexpr int maxClickFileChannels = 64;
// 1 kHz to 768 kHz covers every rate in use, and keeps resampling to at most
// 25 file samples for each sample of the click.
constexpr int minClickFileRate = 1000;
constexpr int maxClickFileRate = 768000;
// One day at the file's rate; a longer length is a damaged header.
constexpr std::int64_t maxClickFileSeconds = 24 * 60 * 60;

// Why a file that is not a readable audio file of an offered format was refused.
constexpr const char* unsupportedAudioFileText = "Failed to open the audio file - unsupported format";

// Either a reader of the file or the sentence that says why it was refused.
struct ClickAudioFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String failure;
};

// Opens a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file with libsndfile, a decoder
// made for untrusted files. Only regular files are opened for reading, so a
// named pipe never waits for a writer. Once stop turns true the reader gets
// no more bytes of the file and returns silence; stop must outlive the reader.
ClickAudioFile openClickAudioFile (const juce::File& file, const std::atomic<bool>& stop);
}
