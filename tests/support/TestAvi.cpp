/*
 * Writes small test films with libavformat. WriteTestAvi picks a muxer from the file's ending and
 * sets up a video encoder, plus a PCM one when sound is asked for. It writes the header, encodes
 * the pictures MakePicture paints, flushes, then encodes the tone and writes the trailer; Encode
 * serves both streams and the flushes. A film without timestamps is first written as a bare MPEG-1
 * stream and then wrapped by WriteUntimedProgramStream.
 */
#include "support/TestAvi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace vodra {

namespace {

// Sends one frame, or null to flush, then writes every packet the encoder has ready; it succeeds
// only when the receive loop ends on EAGAIN (the encoder wants more input) or EOF (fully flushed),
// not on an error.
bool Encode(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  if (avcodec_send_frame(codec, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  int r;
  while ((r = avcodec_receive_packet(codec, packet)) == 0) {
    // Packets carry codec time-base timestamps, and the muxer may have set a different stream time
    // base when the header was written.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(out, packet) < 0) {
      av_packet_free(&packet);
      return false;
    }
  }
  av_packet_free(&packet);
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

// Adds a stream to out and allocates a context for the encoder; the caller sets the context up and
// opens it. Null when no encoder for id exists or either allocation fails.
AVCodecContext* OpenEncoder(AVCodecID id, AVFormatContext* out, AVStream** stream) {
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) return nullptr;
  *stream = avformat_new_stream(out, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  return *stream && ctx ? ctx : nullptr;
}

struct VideoCodec {
  AVCodecID id;
  AVPixelFormat format;
  bool lossy;
};

// RawBgr24, and any value not listed, gives raw BGR24; MJPEG takes the full-range YUV format.
VideoCodec CodecOf(TestAviCodec codec) {
  switch (codec) {
    case TestAviCodec::RawYuv420:
      return {AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUV420P, false};
    case TestAviCodec::Mpeg4:
      return {AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, true};
    case TestAviCodec::Mjpeg:
      return {AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, true};
    case TestAviCodec::Mpeg2:
      return {AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, true};
    case TestAviCodec::Mpeg1:
      return {AV_CODEC_ID_MPEG1VIDEO, AV_PIX_FMT_YUV420P, true};
    case TestAviCodec::RawBgr24:
      break;
  }
  return {AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24, false};
}

// The film's picture in BGR24, converted to the encoder's format. The
// conversion runs at an even size and the frame is then cut to the film's:
// swscale gets the last chroma sample of an odd row or column wrong.
AVFrame* MakePicture(const TestAviOptions& film, AVPixelFormat format, bool last) {
  // Odd sizes round up: a 63 x 47 film is painted and converted at 64 x 48.
  const int width = film.width + film.width % 2, height = film.height + film.height % 2;
  AVFrame* bgr = av_frame_alloc();
  bgr->format = AV_PIX_FMT_BGR24;
  bgr->width = width;
  bgr->height = height;
  if (av_frame_get_buffer(bgr, 0) < 0) {
    av_frame_free(&bgr);
    return nullptr;
  }
  // The last picture with lastRgb set is one colour all over, with both halves replaced.
  const bool lastColour = last && film.lastRgb != 0xFFFFFFFFu;
  const uint32_t left = lastColour ? film.lastRgb : film.rgb;
  const uint32_t right = lastColour ? film.lastRgb : film.rightRgb == 0xFFFFFFFFu ? film.rgb : film.rightRgb;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bgr->data[0] + y * bgr->linesize[0];
    for (int x = 0; x < width; ++x) {
      // The split uses the film's width, not the rounded one: at 63 wide, columns 0 to 30 take
      // left and 31 onward take right.
      const uint32_t rgb = x < film.width / 2 ? left : right;
      // rgb is 0xRRGGBB, so its low byte is blue, which BGR24 stores first.
      row[x * 3 + 0] = static_cast<uint8_t>(rgb);
      row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(rgb >> 16);
    }
  }
  AVFrame* out = bgr;
  if (format != AV_PIX_FMT_BGR24) {
    out = av_frame_alloc();
    out->format = format;
    out->width = width;
    out->height = height;
    SwsContext* sws =
        sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, format, SWS_POINT, nullptr, nullptr, nullptr);
    const bool ok = sws && av_frame_get_buffer(out, 0) >= 0 &&
                    sws_scale(sws, bgr->data, bgr->linesize, 0, height, out->data, out->linesize) > 0;
    sws_freeContext(sws);
    av_frame_free(&bgr);
    if (!ok) av_frame_free(&out);
  }
  if (out) {
    // Only the stated size shrinks; the buffers and line sizes stay those of the even size.
    out->width = film.width;
    out->height = film.height;
  }
  return out;
}

// An MPEG-1 program stream around a bare MPEG-1 video stream, in packets
// without timestamps: each pack header (system clock 0) is followed by one
// packet of up to 2,000 bytes of the stream, and an end code closes it.
bool WriteUntimedProgramStream(const std::string& path, const std::vector<uint8_t>& video) {
  std::vector<uint8_t> out;
  // 2,500 units of 50 bytes is 125,000 bytes a second.
  constexpr uint32_t kMuxRate = 2500;  // in units of 50 bytes a second
  for (size_t at = 0; at < video.size();) {
    // A 4,500-byte stream becomes packets of 2,000, 2,000 and 500 bytes, each after its own pack
    // header.
    const size_t n = std::min<size_t>(2000, video.size() - at);
    const uint8_t pack[] = {0, 0, 1, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, static_cast<uint8_t>(0x80 | (kMuxRate >> 15)),
                            static_cast<uint8_t>(kMuxRate >> 7), static_cast<uint8_t>((kMuxRate << 1) | 1)};
    out.insert(out.end(), pack, pack + sizeof pack);
    // The packet: its length, then 0x0F for "no timestamps", then the bytes.
    const uint8_t packet[] = {0, 0, 1, 0xE0, static_cast<uint8_t>((n + 1) >> 8), static_cast<uint8_t>(n + 1), 0x0F};
    out.insert(out.end(), packet, packet + sizeof packet);
    out.insert(out.end(), video.begin() + static_cast<ptrdiff_t>(at), video.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  }
  const uint8_t end[] = {0, 0, 1, 0xB9};
  out.insert(out.end(), end, end + sizeof end);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

}  // namespace

bool WriteTestAvi(const std::string& path, const TestAviOptions& film) {
  auto endsWith = [&](const char* ending) {
    const size_t n = std::strlen(ending);
    // The name must be longer than the ending, so a path of just ".mpg" falls through to AVI.
    return path.size() > n && path.compare(path.size() - n, n, ending) == 0;
  };
  if (!film.timestamps) {
    // The pictures as a bare stream first, then wrapped.
    if (!endsWith(".mpg") || film.sound || film.codec != TestAviCodec::Mpeg1) return false;
    TestAviOptions bare = film;
    bare.timestamps = true;
    const std::string temporary = path + ".m1v";
    if (!WriteTestAvi(temporary, bare)) return false;
    std::ifstream in(temporary, std::ios::binary);
    const std::vector<uint8_t> video((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::remove(temporary.c_str());
    return !video.empty() && WriteUntimedProgramStream(path, video);
  }
  const char* muxer = endsWith(".mpg")   ? "mpeg"
                      : endsWith(".ts")  ? "mpegts"
                      : endsWith(".mkv") ? "matroska"
                      : endsWith(".m1v") ? "mpeg1video"
                                         : "avi";
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, muxer, path.c_str()) < 0 || !out) return false;
  bool ok = true;

  const VideoCodec codec = CodecOf(film.codec);
  AVStream* vs = nullptr;
  AVCodecContext* video = OpenEncoder(codec.id, out, &vs);
  ok = ok && video;
  if (ok) {
    video->width = film.width;
    video->height = film.height;
    video->pix_fmt = codec.format;
    video->time_base = AVRational{1, film.fps};
    video->framerate = AVRational{film.fps, 1};
    // Keyframes come every 12 frames and there are no B-frames, so packets leave in the order the
    // frames go in.
    video->gop_size = 12;
    video->max_b_frames = 0;
    if (codec.lossy) {
      // Flat colours come out within a few levels.
      video->flags |= AV_CODEC_FLAG_QSCALE;
      // A fixed quantiser of 2; FF_QP2LAMBDA converts a quantiser to the lambda scale.
      video->global_quality = FF_QP2LAMBDA * 2;
    }
    // Containers such as Matroska want codec headers in the stream parameters rather than in the
    // packets.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    vs->time_base = video->time_base;
    ok = avcodec_open2(video, video->codec, nullptr) >= 0 && avcodec_parameters_from_context(vs->codecpar, video) >= 0;
  }

  AVStream* as = nullptr;
  AVCodecContext* audio = nullptr;
  const int rate = 44100;
  const int channels = film.soundChannels == 2 ? 2 : 1;
  if (ok && film.sound) {
    audio = OpenEncoder(AV_CODEC_ID_PCM_S16LE, out, &as);
    ok = audio != nullptr;
    if (ok) {
      audio->sample_rate = rate;
      audio->sample_fmt = AV_SAMPLE_FMT_S16;
      av_channel_layout_default(&audio->ch_layout, channels);
      audio->time_base = AVRational{1, rate};
      as->time_base = audio->time_base;
      ok = avcodec_open2(audio, audio->codec, nullptr) >= 0 && avcodec_parameters_from_context(as->codecpar, audio) >= 0;
    }
  }

  // AV_TIME_BASE counts microseconds, so the offset is 500,000 units.
  if (endsWith(".ts")) out->output_ts_offset = AV_TIME_BASE / 2;  // timestamps from 0.5 s on
  if (ok) ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  if (ok) ok = avformat_write_header(out, nullptr) >= 0;

  AVFrame* picture = ok ? MakePicture(film, codec.format, false) : nullptr;
  ok = ok && picture;
  for (int i = 0; ok && i < film.frames; ++i) {
    // With 10 frames and lastRgb set, frame 9 gets a freshly painted picture in place of the
    // shared one.
    if (i == film.frames - 1 && film.lastRgb != 0xFFFFFFFFu) {
      av_frame_free(&picture);
      picture = MakePicture(film, codec.format, true);
      ok = picture != nullptr;
      if (!ok) break;
    }
    // The encoder may still hold a reference to the buffer it was sent last, so the frame is made
    // writable before reuse.
    ok = av_frame_make_writable(picture) >= 0;
    // pts counts frames in the 1/fps time base: frame 3 at 10 a second is at 0.3 s.
    picture->pts = i;
    if (codec.lossy) picture->quality = video->global_quality;
    ok = ok && Encode(out, video, vs, picture);
  }
  av_frame_free(&picture);
  if (ok) ok = Encode(out, video, vs, nullptr);

  AVFrame* frame = av_frame_alloc();
  if (ok && audio) {
    // Without soundSeconds, the tone matches the pictures in whole samples: 24 frames at 30 a
    // second give 44100 * 24 / 30 = 35,280 samples.
    const int total = film.soundSeconds > 0.0 ? static_cast<int>(std::lround(rate * film.soundSeconds))
                                              : rate * film.frames / film.fps;
    const int chunk = audio->frame_size > 0 ? audio->frame_size : 1024;
    const double peak = 32767.0 * std::clamp(film.toneLevel, 0.0, 1.0);
    // With soundAgainAt the tone plays twice, with no sound between.
    const int again = film.soundAgainAt > 0.0 ? static_cast<int>(std::lround(rate * film.soundAgainAt)) : 0;
    for (int part = 0; ok && part < (again > 0 ? 2 : 1); ++part) {
      for (int done = 0; ok && done < total; done += chunk) {
        const int n = std::min(chunk, total - done);
        av_frame_unref(frame);
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = rate;
        frame->nb_samples = n;
        av_channel_layout_default(&frame->ch_layout, channels);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int k = 0; ok && k < n; ++k) {
          const auto v =
              static_cast<int16_t>(std::lround(peak * std::sin(2.0 * M_PI * film.toneHz * (done + k) / rate)));
          for (int c = 0; c < channels; ++c) samples[k * channels + c] = v;
        }
        // With soundAgainAt 2, the second playing starts at sample 88,200; a one-second tone then
        // leaves 44,100 silent samples between the two.
        frame->pts = part * again + done;
        ok = ok && Encode(out, audio, as, frame);
      }
    }
    if (ok) ok = Encode(out, audio, as, nullptr);
  }
  if (ok) ok = av_write_trailer(out) >= 0;

  av_frame_free(&frame);
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  if (out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

std::vector<NamedTestFilm> MisstatedLengthFilms(uint32_t rgb, uint32_t lastRgb) {
  struct Shape {
    const char* file;
    TestAviCodec codec;
    int fps, frames;
    bool timestamps;
  };
  // Options not set here keep their defaults, such as 64 x 48 pictures; sound is turned off, so
  // each film is pictures only.
  const Shape shapes[] = {{"bare.m1v", TestAviCodec::Mpeg1, 25, 50, true},
                          {"untimed.mpg", TestAviCodec::Mpeg1, 30, 24, false},
                          {"mjpeg.avi", TestAviCodec::Mjpeg, 25, 15, true}};
  std::vector<NamedTestFilm> films;
  for (const Shape& s : shapes) {
    NamedTestFilm named{s.file, {}};
    named.film.codec = s.codec;
    named.film.fps = s.fps;
    named.film.frames = s.frames;
    named.film.timestamps = s.timestamps;
    named.film.sound = false;
    named.film.rgb = rgb;
    named.film.lastRgb = lastRgb;
    films.push_back(named);
  }
  return films;
}

// For example, "[mpeg @ 0x55d1f0] frame 12" becomes "[mpeg] frame 12", or "[mpeg] frame #" when
// numbers is false.
std::string PlainFfmpegLine(const std::string& line, bool numbers) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 5, " @ 0x") == 0) {
      i += 5;
      while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
      // i stops on the first non-hex character; stepping back one lets the loop's ++i land on it.
      --i;
      continue;
    }
    if (!numbers && std::isdigit(static_cast<unsigned char>(line[i]))) {
      while (i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]))) ++i;
      out += '#';
      continue;
    }
    out += line[i];
  }
  return out;
}

}  // namespace vodra
