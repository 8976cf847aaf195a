#include "sound/WavReader.h"

#include "core/BinaryReader.h"
#include "core/Logger.h"

namespace vodra {

namespace {

bool Fail(const std::string& what, const char* why) {
  VODRA_LOG_ERROR("Sound: %s is not a playable WAV file (%s)", what.c_str(), why);
  return false;
}

}  // namespace

bool ReadWav(const uint8_t* data, size_t size, WavData* out, const std::string& what) {
  *out = WavData{};
  BinaryReader file(data, size);
  char riff[4] = {}, wave[4] = {};
  file.ReadBytes(riff, 4);
  const uint32_t riffSize = file.U32();
  file.ReadBytes(wave, 4);
  if (!file.ok() || std::string(riff, 4) != "RIFF" || std::string(wave, 4) != "WAVE") {
    return Fail(what, "no RIFF WAVE header");
  }
  // The RIFF size counts from the form type on; a writer that got it wrong
  // is forgiven as long as the chunks themselves fit in the file.
  BinaryReader body = riffSize >= 4 && riffSize - 4 <= file.remaining() ? file.SubReader(riffSize - 4)
                                                                          : file.SubReader(file.remaining());
  bool haveFormat = false, haveData = false;
  uint16_t blockAlign = 0;
  while (body.ok() && body.remaining() >= 8 && !haveData) {
    char id[4];
    body.ReadBytes(id, 4);
    const uint32_t chunkSize = body.U32();
    const std::string chunk(id, 4);
    // A truncated last chunk keeps what is there (common for "data").
    const size_t take = chunkSize <= body.remaining() ? chunkSize : body.remaining();
    BinaryReader part = body.SubReader(take);
    if (take & 1 && body.remaining() > 0) body.Skip(1);  // chunks are padded to even sizes
    if (chunk == "fmt ") {
      const uint16_t tag = part.U16();
      out->channels = part.U16();
      out->rate = part.U32();
      part.U32();  // bytes per second
      blockAlign = part.U16();
      out->bitsPerSample = part.U16();
      if (!part.ok()) return Fail(what, "short format chunk");
      if (tag != 1 && tag != 0xFFFE) return Fail(what, "compressed samples");
      if (out->channels != 1 && out->channels != 2) return Fail(what, "only mono and stereo play");
      if (out->bitsPerSample != 8 && out->bitsPerSample != 16) return Fail(what, "only 8 and 16 bits play");
      if (out->rate == 0 || out->rate > kWavMaxRate) return Fail(what, "bad sample rate");
      if (blockAlign != out->channels * out->bitsPerSample / 8) return Fail(what, "bad block alignment");
      haveFormat = true;
    } else if (chunk == "data") {
      if (!haveFormat) return Fail(what, "samples before the format");
      const size_t bytes = take - take % blockAlign;
      out->samples.assign(part.data() + part.pos(), part.data() + part.pos() + bytes);
      haveData = true;
    }
  }
  if (!haveFormat) return Fail(what, "no format chunk");
  if (!haveData) return Fail(what, "no data chunk");
  return true;
}

}  // namespace vodra
