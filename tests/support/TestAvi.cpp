#include "support/TestAvi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <vector>

namespace vodra {

namespace {

bool Encode(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  if (avcodec_send_frame(codec, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  int r;
  while ((r = avcodec_receive_packet(codec, packet)) == 0) {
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

AVCodecContext* OpenEncoder(AVCodecID id, AVFormatContext* out, AVStream** stream) {
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) return nullptr;
  *stream = avformat_new_stream(out, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  return *stream && ctx ? ctx : nullptr;
}

}  // namespace

bool WriteTestAvi(const std::string& path, const TestAviOptions& film) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0 || !out) return false;
  bool ok = true;

  AVStream* vs = nullptr;
  AVCodecContext* video = OpenEncoder(AV_CODEC_ID_RAWVIDEO, out, &vs);
  ok = ok && video;
  if (ok) {
    video->width = film.width;
    video->height = film.height;
    video->pix_fmt = AV_PIX_FMT_BGR24;
    video->time_base = AVRational{1, film.fps};
    video->framerate = AVRational{film.fps, 1};
    vs->time_base = video->time_base;
    ok = avcodec_open2(video, video->codec, nullptr) >= 0 && avcodec_parameters_from_context(vs->codecpar, video) >= 0;
  }

  AVStream* as = nullptr;
  AVCodecContext* audio = nullptr;
  const int rate = 44100;
  if (ok && film.sound) {
    audio = OpenEncoder(AV_CODEC_ID_PCM_S16LE, out, &as);
    ok = audio != nullptr;
    if (ok) {
      audio->sample_rate = rate;
      audio->sample_fmt = AV_SAMPLE_FMT_S16;
      av_channel_layout_default(&audio->ch_layout, 1);
      audio->time_base = AVRational{1, rate};
      as->time_base = audio->time_base;
      ok = avcodec_open2(audio, audio->codec, nullptr) >= 0 && avcodec_parameters_from_context(as->codecpar, audio) >= 0;
    }
  }

  if (ok) ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  if (ok) ok = avformat_write_header(out, nullptr) >= 0;

  AVFrame* frame = av_frame_alloc();
  for (int i = 0; ok && i < film.frames; ++i) {
    av_frame_unref(frame);
    frame->format = AV_PIX_FMT_BGR24;
    frame->width = film.width;
    frame->height = film.height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int y = 0; ok && y < film.height; ++y) {
      uint8_t* row = frame->data[0] + y * frame->linesize[0];
      for (int x = 0; x < film.width; ++x) {
        row[x * 3 + 0] = static_cast<uint8_t>(film.rgb);
        row[x * 3 + 1] = static_cast<uint8_t>(film.rgb >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(film.rgb >> 16);
      }
    }
    frame->pts = i;
    ok = ok && Encode(out, video, vs, frame);
  }
  if (ok) ok = Encode(out, video, vs, nullptr);

  if (ok && audio) {
    const int total = rate * film.frames / film.fps;
    const int chunk = audio->frame_size > 0 ? audio->frame_size : 1024;
    for (int done = 0; ok && done < total; done += chunk) {
      const int n = std::min(chunk, total - done);
      av_frame_unref(frame);
      frame->format = AV_SAMPLE_FMT_S16;
      frame->sample_rate = rate;
      frame->nb_samples = n;
      av_channel_layout_default(&frame->ch_layout, 1);
      ok = av_frame_get_buffer(frame, 0) >= 0;
      auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
      for (int k = 0; ok && k < n; ++k) {
        samples[k] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * film.toneHz * (done + k) / rate));
      }
      frame->pts = done;
      ok = ok && Encode(out, audio, as, frame);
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

}  // namespace vodra
