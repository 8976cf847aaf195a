// The checked WAV reader: what plays, what is refused, and damaged files
// that must neither crash nor read past their chunks.
#include "sound/WavReader.h"

#include <gtest/gtest.h>

#include "soundwriter/SoundWriter.h"

namespace vodra {
namespace {

// Builds a RIFF chunk: a four-byte id, the body size as a little-endian 32-bit value, the body,
// then a pad byte when the body is odd. The size field leaves out the pad, so body {1, 2, 3} gives
// size 3 and 12 bytes in all.
std::vector<uint8_t> Chunk(const char* id, std::vector<uint8_t> body) {
  std::vector<uint8_t> out(id, id + 4);
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
  return out;
}

// Block align is channels * bits / 8, and byte rate is rate * align. For example, 2 channels at 16
// bits give align 4, and at 48000 Hz a byte rate of 192000.
std::vector<uint8_t> Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  const uint32_t bytesPerSecond = rate * align;
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(tag, 2), put(channels, 2), put(rate, 4), put(bytesPerSecond, 4), put(align, 2), put(bits, 2);
  return Chunk("fmt ", b);
}

// After the chunk is built, its size field is rewritten as the body size plus sizeFix. A positive
// sizeFix therefore claims bytes past the end of the file.
std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks, int32_t sizeFix = 0) {
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  std::vector<uint8_t> out = Chunk("RIFF", body);
  const uint32_t n = static_cast<uint32_t>(static_cast<int64_t>(body.size()) + sizeFix);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  return out;
}

TEST(WavReader, ReadsPlayableFilesAndRefusesTheRest) {
  const std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool ok;
    // Only whole frames are kept. A 16-bit stereo format has align 4, so six data bytes keep 4;
    // three bytes of 16-bit mono keep 2.
    size_t bytes;  // sample bytes kept
  } cases[] = {
      {"mono 16", Riff({Format(1, 1, 22050, 16), Chunk("data", six)}), true, 6},
      {"stereo 8 with a list chunk first", Riff({Chunk("LIST", {'x'}), Format(1, 2, 8000, 8), Chunk("data", six)}),
       true, 6},
      {"extensible format tag", Riff({Format(0xFFFE, 2, 48000, 16), Chunk("data", six)}), true, 4},
      {"odd data keeps whole frames", Riff({Format(1, 1, 8000, 16), Chunk("data", {1, 2, 3})}), true, 2},
      {"a RIFF size past the end is forgiven", Riff({Format(1, 1, 8000, 16), Chunk("data", six)}, 1000), true, 6},
      {"compressed", Riff({Format(2, 1, 8000, 4), Chunk("data", six)}), false, 0},
      {"six channels", Riff({Format(1, 6, 8000, 16), Chunk("data", six)}), false, 0},
      {"24 bits", Riff({Format(1, 1, 8000, 24), Chunk("data", six)}), false, 0},
      {"rate 0", Riff({Format(1, 1, 0, 16), Chunk("data", six)}), false, 0},
      {"data before format", Riff({Chunk("data", six), Format(1, 1, 8000, 16)}), false, 0},
      {"no data", Riff({Format(1, 1, 8000, 16)}), false, 0},
      {"short format", Riff({Chunk("fmt ", {1, 0, 1})}), false, 0},
      {"not a RIFF", {'R', 'I', 'F'}, false, 0},
      {"empty", {}, false, 0},
  };
  for (const Case& c : cases) {
    WavData wav;
    // The case is const, so a mutable copy of its bytes is passed to the reader.
    std::vector<uint8_t> file = c.file;
    EXPECT_EQ(ReadWav(file.data(), file.size(), &wav, c.what), c.ok) << c.what;
    // Refused cases expect 0 bytes, so a refusal must leave wav.samples empty.
    EXPECT_EQ(wav.samples.size(), c.bytes) << c.what;
  }
}

TEST(WavReader, ATruncatedDataChunkKeepsWhatIsThere) {
  std::vector<uint8_t> file = sndw::WavImage(sndw::Tone(440, 0.01, 8000, 2), 8000, 2);
  // Cutting 7 bytes removes one 4-byte frame and 3 bytes of the next, so the data chunk now ends
  // inside a frame.
  file.resize(file.size() - 7);  // mid-frame
  WavData wav;
  ASSERT_TRUE(ReadWav(file.data(), file.size(), &wav, "cut"));
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 8000u);
  // The header is taken as 44 bytes. Of the data bytes left, only whole 4-byte stereo frames
  // count: 313 left keeps 312.
  EXPECT_EQ(wav.samples.size(), (file.size() - 44) / 4 * 4);
}

}  // namespace
}  // namespace vodra
