// Sound fixtures for tests and fuzz seeds: PCM tones, WAV images and files,
// and Ogg Vorbis files encoded with libvorbisenc (with comments such as
// "PHONEMES=0120").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodra::sndw {

// `seconds` of a sine tone at `hz`, interleaved over `channels`, amplitude
// 0..1 of full scale.
std::vector<int16_t> Tone(double hz, double seconds, int rate, int channels, double amplitude = 0.5);

// A canonical 16-bit PCM WAV image (RIFF, "fmt ", "data").
std::vector<uint8_t> WavImage(const std::vector<int16_t>& samples, int rate, int channels);
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels);

// An Ogg Vorbis image / file of the samples (quality 0.4), with the given
// "KEY=value" comments, in a logical stream of the given serial number.
// Images with different serial numbers joined one after the other make a
// chained stream.
std::vector<uint8_t> OggImage(const std::vector<int16_t>& samples, int rate, int channels,
                              const std::vector<std::string>& comments = {}, int serial = 1234);
bool WriteOgg(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels,
              const std::vector<std::string>& comments = {});

// How strong the frequency `hz` is in mono samples (one probe of a plain DFT,
// as an amplitude: a full-scale sine gives 0.5), the strongest frequency (Hz)
// between lowHz and highHz in steps of stepHz, and the root-mean-square level.
double Strength(const std::vector<float>& samples, int rate, double hz);
double DominantFrequency(const std::vector<float>& samples, int rate, double lowHz, double highHz, double stepHz);
double Rms(const std::vector<float>& samples);

}  // namespace vodra::sndw
