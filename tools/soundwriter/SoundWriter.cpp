/*
 * Produces and checks test audio. Tone synthesises interleaved 16-bit sine samples. WavImage turns
 * them into little-endian RIFF bytes and OggImage into Ogg Vorbis pages, and the Write functions
 * save those bytes. OggImage drives libvorbis in the order it requires: configure the encoder,
 * emit the three header packets and flush them to pages, feed blocks of samples, signal end of
 * input, and drain blocks, then packets, then pages after each feed. Strength, DominantFrequency
 * and Rms examine decoded mono float samples.
 */
#include "soundwriter/SoundWriter.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace vodra::sndw {

namespace {

// Least significant byte first, as RIFF stores its numbers.
void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v & 0xFF));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
void PutText(std::vector<uint8_t>* out, const char* four) { out->insert(out->end(), four, four + 4); }

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state after the write is false when the file could not be opened or written.
  return static_cast<bool>(file);
}

void AppendPage(std::vector<uint8_t>* out, const ogg_page& page) {
  out->insert(out->end(), page.header, page.header + page.header_len);
  out->insert(out->end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<int16_t> Tone(double hz, double seconds, int rate, int channels, double amplitude) {
  // Rounds to the nearest frame: 0.5 s at 44100 Hz gives 22050 frames.
  const size_t frames = static_cast<size_t>(seconds * rate + 0.5);
  std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    const double v = amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate);
    for (int c = 0; c < channels; ++c) samples[i * channels + c] = static_cast<int16_t>(std::lround(v));
  }
  return samples;
}

std::vector<uint8_t> WavImage(const std::vector<int16_t>& samples, int rate, int channels) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + static_cast<size_t>(dataBytes));
  PutText(&out, "RIFF");
  // The RIFF size counts everything after its first 8 bytes, that is 36 header bytes plus the
  // data. For 22050 mono frames, dataBytes is 44100 and this field is 44136.
  Put32(&out, 36 + dataBytes);
  PutText(&out, "WAVE");
  PutText(&out, "fmt ");
  Put32(&out, 16);
  // Format tag 1 is integer PCM. The byte rate and block align that follow assume 2 bytes per
  // sample.
  Put16(&out, 1);
  Put16(&out, static_cast<uint16_t>(channels));
  Put32(&out, static_cast<uint32_t>(rate));
  Put32(&out, static_cast<uint32_t>(rate * channels * 2));
  Put16(&out, static_cast<uint16_t>(channels * 2));
  Put16(&out, 16);
  PutText(&out, "data");
  Put32(&out, dataBytes);
  for (int16_t s : samples) Put16(&out, static_cast<uint16_t>(s));
  return out;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels) {
  return WriteBytes(path, WavImage(samples, rate, channels));
}

std::vector<uint8_t> OggImage(const std::vector<int16_t>& samples, int rate, int channels,
                              const std::vector<std::string>& comments, int serial) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // When the encoder rejects the channel count or rate, an empty image is returned, and WriteOgg
  // treats that as failure.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  for (const std::string& c : comments) vorbis_comment_add(&vc, c.c_str());
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  ogg_packet header, commentPacket, codePacket;
  vorbis_analysis_headerout(&vd, &vc, &header, &commentPacket, &codePacket);
  // The three header packets are flushed onto their own pages before any audio, so audio data
  // begins on a fresh page.
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &commentPacket);
  ogg_stream_packetin(&os, &codePacket);
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) AppendPage(&out, page);

  // A trailing partial frame, if samples.size() is not a multiple of channels, is ignored.
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  constexpr size_t kBlock = 1024;
  bool eos = false;
  for (size_t start = 0; !eos;) {
    // Once start reaches frames, n becomes 0 and this pass signals end of input instead of feeding
    // samples.
    const size_t n = std::min(kBlock, frames - start);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        // Dividing by 32768 maps the int16 range into -1..1 floats.
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(start + i) * channels + c] / 32768.0f;
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      start += n;
    } else {
      // Writing 0 frames tells libvorbis the input is complete. The drain below then emits the
      // last packets and a page carrying the end-of-stream flag.
      vorbis_analysis_wrote(&vd, 0);  // end of stream
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) {
          AppendPage(&out, page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
    // If the final pass produced no end-of-stream page, any pages still held are flushed and the
    // loop ends, so it cannot spin once input is exhausted.
    if (n == 0 && !eos) {
      while (ogg_stream_flush(&os, &page) != 0) AppendPage(&out, page);
      eos = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

bool WriteOgg(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels,
              const std::vector<std::string>& comments) {
  const std::vector<uint8_t> image = OggImage(samples, rate, channels, comments);
  // An empty image returns false without creating the file.
  return !image.empty() && WriteBytes(path, image);
}

double Strength(const std::vector<float>& samples, int rate, double hz) {
  double re = 0.0, im = 0.0;
  // w is the probe frequency in radians per sample. The magnitude is divided by the sample count,
  // so a full-scale sine at hz gives about 0.5.
  const double w = 2.0 * M_PI * hz / rate;
  for (size_t i = 0; i < samples.size(); ++i) {
    re += samples[i] * std::cos(w * static_cast<double>(i));
    im += samples[i] * std::sin(w * static_cast<double>(i));
  }
  return samples.empty() ? 0.0 : std::hypot(re, im) / static_cast<double>(samples.size());
}

double DominantFrequency(const std::vector<float>& samples, int rate, double lowHz, double highHz, double stepHz) {
  double best = 0.0, bestStrength = -1.0;
  // The range is scanned inclusively and the strict > keeps the lower frequency on ties. A lowHz
  // above highHz returns 0.
  for (double hz = lowHz; hz <= highHz; hz += stepHz) {
    const double strength = Strength(samples, rate, hz);
    if (strength > bestStrength) {
      bestStrength = strength;
      best = hz;
    }
  }
  return best;
}

double Rms(const std::vector<float>& samples) {
  // Empty input returns 0 rather than dividing by zero.
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace vodra::sndw
