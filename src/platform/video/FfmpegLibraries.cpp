// FFmpeg loaded when a video is first opened.
//
// The engine is not linked against FFmpeg: its libraries and the hundred
// codec libraries behind them would be mapped and relocated at every start,
// more time than the rest of start-up together, for a player most sessions
// never use. The functions the video layer calls are defined here instead;
// each opens its library by name on first use (dlopen, once, thread-safe)
// and calls the real function. When a library cannot be opened the call
// fails as FFmpeg reports a missing feature (AVERROR(ENOSYS), null) and the
// failure is logged once, so the video layer's own error handling applies.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/Logger.h"

namespace vodra::video {
namespace {

// Builds a shared-object name from a string literal and a major number: "avformat" with major N
// gives "libavformat.so.N". The major comes from the FFmpeg headers this file is compiled against,
// so the library that gets loaded matches the declarations the forwarders use.
#define VODRA_SONAME(base, major) ("lib" base ".so." + std::to_string(major))

// One value per FFmpeg library. Open keeps a separate handle for each value.
enum class Library { Format, Codec, Util, Scale, Resample };

// Returns the handle of a library, opening it on the first request. Each case has its own
// function-local static, so each library is opened at most once and concurrent first calls wait
// for that one open. A failed open stays null for the life of the process: it is never retried and
// is logged only once.
void* Open(Library library) {
  auto open = [](const std::string& name) -> void* {
    // RTLD_NOW binds every symbol when the library is opened, so a missing dependency fails here
    // and is logged, not at some later call. RTLD_LOCAL keeps the library's symbols out of the
    // global scope that libraries opened later resolve against.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror is read straight after the failed dlopen, while it still describes that failure.
    if (handle == nullptr) VODRA_LOG_ERROR("video: %s cannot be loaded: %s", name.c_str(), dlerror());
    return handle;
  };
  switch (library) {
    case Library::Format: {
      // The first forwarder of libavformat to run opens it. Later calls get the same handle, or
      // null again.
      static void* handle = open(VODRA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR));
      return handle;
    }
    case Library::Codec: {
      // Each library is opened on its own, so a failure to load one does not stop the others from
      // being tried.
      static void* handle = open(VODRA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR));
      return handle;
    }
    case Library::Util: {
      // libavutil serves the frame, channel-layout, logging, pixel-format and error-text
      // forwarders.
      static void* handle = open(VODRA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR));
      return handle;
    }
    case Library::Scale: {
      // libswscale is opened only when one of its forwarders, such as sws_scale, is first called.
      static void* handle = open(VODRA_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR));
      return handle;
    }
    case Library::Resample: {
      // libswresample, like the others, costs nothing until a resampler forwarder is first called.
      static void* handle = open(VODRA_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR));
      return handle;
    }
  }
  // Reached only if `library` holds a value outside the enumerators. Without this line, control
  // would run off the end of a function that returns a value.
  return nullptr;
}

// Looks up one function by name in a library. It gives null when the library cannot be opened or
// has no such symbol. Each forwarder calls it once, through its own static, so each missing
// function is logged at most once.
void* Resolve(Library library, const char* name) {
  void* handle = Open(library);
  // dlsym with a handle searches that library and the libraries it depends on.
  void* function = handle ? dlsym(handle, name) : nullptr;
  // Logged only when the library itself opened, since Open has already reported a failed open.
  if (handle != nullptr && function == nullptr) VODRA_LOG_ERROR("video: FFmpeg has no %s", name);
  return function;
}

}  // namespace
}  // namespace vodra::video

// One forwarding definition per function the video layer calls: the real
// function is looked up once (a thread-safe static), `fail` is what the call
// gives without it.
#define VODRA_FORWARD(library, ret, name, params, args, fail)                                                  \
  extern "C" ret name params {                                                                                 \
    using Fn = decltype(&name);                                                                                \
    static const Fn real = reinterpret_cast<Fn>(vodra::video::Resolve(vodra::video::Library::library, #name)); \
    if (real == nullptr) fail;                                                                                 \
    return real args;                                                                                          \
  }

// Each of these three macros is the statement a forwarder runs after `if (real == nullptr)` when
// its function is missing. This one gives AVERROR(ENOSYS), the negative "not implemented" code, so
// callers that test for a negative result treat the call as failed.
#define VODRA_NOSYS return AVERROR(ENOSYS)
// For allocators and lookups that return pointers: the null that FFmpeg returns when allocation or
// lookup fails.
#define VODRA_NULL return nullptr
// For void functions such as the free and unref calls: with nothing loaded, nothing can have been
// allocated, so the call does nothing.
#define VODRA_NOTHING return

// libavformat
VODRA_FORWARD(Format, int, avformat_open_input,
              (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
              (ps, url, fmt, options), VODRA_NOSYS)
VODRA_FORWARD(Format, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options), (ic, options),
              VODRA_NOSYS)
VODRA_FORWARD(Format, void, avformat_close_input, (AVFormatContext * *s), (s), VODRA_NOTHING)
VODRA_FORWARD(Format, int, av_find_best_stream,
              (AVFormatContext * ic, enum AVMediaType type, int wanted, int related, const AVCodec** decoder,
               int flags),
              (ic, type, wanted, related, decoder, flags), VODRA_NOSYS)
VODRA_FORWARD(Format, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt), VODRA_NOSYS)

// libavcodec
VODRA_FORWARD(Codec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id), VODRA_NULL)
VODRA_FORWARD(Codec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec), VODRA_NULL)
VODRA_FORWARD(Codec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx), VODRA_NOTHING)
VODRA_FORWARD(Codec, int, avcodec_parameters_to_context, (AVCodecContext * codec, const AVCodecParameters* par),
              (codec, par), VODRA_NOSYS)
VODRA_FORWARD(Codec, int, avcodec_open2, (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
              (avctx, codec, options), VODRA_NOSYS)
VODRA_FORWARD(Codec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt), (avctx, avpkt),
              VODRA_NOSYS)
VODRA_FORWARD(Codec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame), (avctx, frame),
              VODRA_NOSYS)
VODRA_FORWARD(Codec, AVPacket*, av_packet_alloc, (void), (), VODRA_NULL)
VODRA_FORWARD(Codec, void, av_packet_free, (AVPacket * *pkt), (pkt), VODRA_NOTHING)
VODRA_FORWARD(Codec, void, av_packet_unref, (AVPacket * pkt), (pkt), VODRA_NOTHING)
VODRA_FORWARD(Codec, void, av_packet_move_ref, (AVPacket * dst, AVPacket* src), (dst, src), VODRA_NOTHING)

// libavutil
VODRA_FORWARD(Util, AVFrame*, av_frame_alloc, (void), (), VODRA_NULL)
VODRA_FORWARD(Util, void, av_frame_free, (AVFrame * *frame), (frame), VODRA_NOTHING)
VODRA_FORWARD(Util, void, av_frame_unref, (AVFrame * frame), (frame), VODRA_NOTHING)
VODRA_FORWARD(Util, int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src), (dst, src),
              VODRA_NOSYS)
VODRA_FORWARD(Util, void, av_channel_layout_default, (AVChannelLayout * layout, int channels), (layout, channels),
              VODRA_NOTHING)
VODRA_FORWARD(Util, void, av_channel_layout_uninit, (AVChannelLayout * layout), (layout), VODRA_NOTHING)
VODRA_FORWARD(Util, void, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)), (callback),
              VODRA_NOTHING)
VODRA_FORWARD(Util, void, av_log_format_line,
              (void* ptr, int level, const char* fmt, va_list vl, char* line, int size, int* prefix),
              (ptr, level, fmt, vl, line, size, prefix), {
                if (line != nullptr && size > 0) line[0] = '\0';
                return;
              })
VODRA_FORWARD(Util, const AVPixFmtDescriptor*, av_pix_fmt_desc_get, (enum AVPixelFormat pix_fmt), (pix_fmt),
              VODRA_NULL)
VODRA_FORWARD(Util, int, av_strerror, (int errnum, char* buffer, size_t size), (errnum, buffer, size), {
  if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "FFmpeg is not available");
  return -1;
})

// libswscale
VODRA_FORWARD(Scale, SwsContext*, sws_getCachedContext,
              (SwsContext * context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
               enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
               const double* param),
              (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param), VODRA_NULL)
VODRA_FORWARD(Scale, int, sws_scale,
              (SwsContext * c, const uint8_t* const src[], const int srcStride[], int srcY, int srcH,
               uint8_t* const dst[], const int dstStride[]),
              (c, src, srcStride, srcY, srcH, dst, dstStride), VODRA_NOSYS)
VODRA_FORWARD(Scale, void, sws_freeContext, (SwsContext * context), (context), VODRA_NOTHING)
VODRA_FORWARD(Scale, int, sws_getColorspaceDetails,
              (SwsContext * c, int** inv_table, int* srcRange, int** table, int* dstRange, int* brightness,
               int* contrast, int* saturation),
              (c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation), return -1)
VODRA_FORWARD(Scale, int, sws_setColorspaceDetails,
              (SwsContext * c, const int inv_table[4], int srcRange, const int table[4], int dstRange,
               int brightness, int contrast, int saturation),
              (c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation), return -1)

// libswresample
VODRA_FORWARD(Resample, int, swr_alloc_set_opts2,
              (SwrContext * *ps, AVChannelLayout* outLayout, enum AVSampleFormat outFormat, int outRate,
               AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate, int logOffset, void* logContext),
              (ps, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, logContext), VODRA_NOSYS)
VODRA_FORWARD(Resample, int, swr_init, (SwrContext * s), (s), VODRA_NOSYS)
VODRA_FORWARD(Resample, int, swr_get_out_samples, (SwrContext * s, int inSamples), (s, inSamples), VODRA_NOSYS)
VODRA_FORWARD(Resample, int, swr_convert,
              (SwrContext * s, uint8_t** out, int outCount, const uint8_t** in, int inCount),
              (s, out, outCount, in, inCount), VODRA_NOSYS)
VODRA_FORWARD(Resample, void, swr_free, (SwrContext * *s), (s), VODRA_NOTHING)
