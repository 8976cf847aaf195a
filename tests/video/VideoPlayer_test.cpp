// The video player over the headless device: pictures over the whole back
// buffer, the end of a video, stopping, and files that cannot play.
#include "video/VideoPlayer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"
#include "core/Logger.h"
#include "platform/d3d/D3D.h"
#include "platform/video/Video.h"
#include "render/D3DRenderer.h"
#include "support/RecordingScriptSink.h"
#include "support/TestAvi.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

class VideoPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    ResetVideoPlayer();
    dir = fs::temp_directory_path() / ("vodra_video_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    renderer = std::make_unique<D3DRenderer>();
    ASSERT_TRUE(renderer->Init(nullptr, false, 800, 600, 32, true));
  }
  void TearDown() override {
    ResetVideoPlayer();
    renderer.reset();
    fs::remove_all(dir);
  }

  std::string Avi(const std::string& name, const TestAviOptions& film) {
    const std::string path = (dir / name).string();
    EXPECT_TRUE(WriteTestAvi(path, film));
    return path;
  }

  // What the application's start operation does.
  void Start(const std::string& file) {
    VideoPlayer* player = GetVideoPlayer();
    player->CreatePresenter(renderer->GetBackBufferSlot(), renderer->GetDeviceWindowSlot());
    player->OpenFile(file.c_str());
    player->Run();
  }

  // A pixel of the last presented picture (what the player sees; the back
  // buffer's contents after a present are not kept).
  uint32_t Pixel(int x, int y) {
    d3d::DisplayMode mode;
    EXPECT_TRUE(d3d::GetAdapterDisplayMode(&mode));
    auto shot = renderer->GetDevice()->CreateOffscreenPlainSurface(mode.width, mode.height, d3d::Format::A8R8G8B8,
                                                                   d3d::Pool::SystemMem);
    if (!shot || renderer->GetDevice()->GetFrontBufferData(shot.get()) != d3d::Result::Ok) return 0;
    d3d::LockedRect lr;
    if (shot->LockRect(&lr, nullptr, d3d::kLockReadOnly) != d3d::Result::Ok) return 0;
    const uint32_t v = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.bits) +
                                                          static_cast<size_t>(y) * lr.pitch + static_cast<size_t>(x) * 4);
    shot->UnlockRect();
    return v & 0xFFFFFF;
  }

  // Polls as the frame does (1 ms apart) until the state is not 0; the
  // polls that answered 0.
  int PollUntilDone(int* finalState, int limitMs = 10000) {
    int zeros = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
      const int state = GetVideoPlayer()->CheckFinished();
      if (state != 0) {
        *finalState = state;
        return zeros;
      }
      ++zeros;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *finalState = -1;
    return zeros;
  }

  fs::path dir;
  std::unique_ptr<D3DRenderer> renderer;
};

TEST_F(VideoPlayerTest, AVideoFillsTheScreenThenEndsWithOneEvent) {
  RecordingScriptSink sink;
  TestAviOptions film;
  film.sound = false;
  film.rgb = 0x3060C0;
  film.frames = 40;  // 4 s: long enough to be caught playing on a loaded machine
  Start(Avi("blue.avi", film));
  ASSERT_TRUE(GetVideoPlayer()->IsOpen());

  // A picture shown: its colour over the whole back buffer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (GetVideoPlayer()->PicturesShown() == 0 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(GetVideoPlayer()->CheckFinished(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(GetVideoPlayer()->PicturesShown(), 0);
  const int w = renderer->screenWidth, h = renderer->screenHeight;
  for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}}) {
    EXPECT_EQ(Pixel(x, y), 0x3060C0u) << x << "," << y;
  }

  int state = 0;
  const int zeros = PollUntilDone(&state);
  EXPECT_EQ(state, 1);
  EXPECT_GT(zeros, 0);
  EXPECT_EQ(sink.Count("AviFinished"), 1);
  // Closed: later polls answer 1 without another event.
  EXPECT_EQ(GetVideoPlayer()->CheckFinished(), 1);
  EXPECT_EQ(sink.Count("AviFinished"), 1);
  EXPECT_FALSE(GetVideoPlayer()->HasPresenter());
}

// Stopping sends no event; a video that cannot be played ends at once, with
// one "AviFinished" at the next poll, so that a script waiting for it goes on.
TEST_F(VideoPlayerTest, StoppingSendsNoEventAndUnplayableFilesEndAtOnce) {
  RecordingScriptSink sink;
  EXPECT_FALSE(GetVideoPlayer()->Stop());  // nothing open
  TestAviOptions film;
  film.sound = false;
  film.frames = 50;
  Start(Avi("long.avi", film));
  EXPECT_EQ(GetVideoPlayer()->CheckFinished(), 0);
  EXPECT_TRUE(GetVideoPlayer()->Stop());
  EXPECT_EQ(GetVideoPlayer()->CheckFinished(), 1);
  EXPECT_EQ(sink.Count("AviFinished"), 0);

  const std::string junk = (dir / "junk.avi").string();
  std::ofstream(junk, std::ios::binary) << "RIFF\x10\0\0\0AVI LIST not really a film";
  for (const std::string& file : {(dir / "missing.avi").string(), junk, std::string()}) {
    sink.Clear();
    Start(file);
    EXPECT_FALSE(GetVideoPlayer()->IsOpen()) << file;
    EXPECT_EQ(GetVideoPlayer()->CheckFinished(), 1) << file;
    EXPECT_EQ(GetVideoPlayer()->CheckFinished(), 1) << file;
    EXPECT_EQ(sink.Count("AviFinished"), 1) << file;
  }
  // StopAvi after a failed start: no event.
  sink.Clear();
  Start(junk);
  EXPECT_FALSE(GetVideoPlayer()->Stop());
  EXPECT_EQ(GetVideoPlayer()->CheckFinished(), 1);
  EXPECT_EQ(sink.Count("AviFinished"), 0);
}

// Scripts name videos Windows-style, in any case.
TEST_F(VideoPlayerTest, VideoNamesAreFoundWithEitherSeparatorInAnyCase) {
  fs::create_directories(dir / "films");
  TestAviOptions film;
  film.sound = false;
  film.frames = 50;
  ASSERT_TRUE(WriteTestAvi((dir / "films" / "intro.avi").string(), film));
  for (const char* name : {"\\films\\intro.avi", "/FILMS/Intro.AVI", "\\Films/INTRO.avi"}) {
    RecordingScriptSink sink;
    Start(dir.string() + name);
    EXPECT_TRUE(GetVideoPlayer()->IsOpen()) << name;
    EXPECT_EQ(GetVideoPlayer()->CheckFinished(), 0) << name;
    EXPECT_TRUE(GetVideoPlayer()->Stop()) << name;
    EXPECT_EQ(sink.Count("AviFinished"), 0) << name;
  }
}

// A video's name is a path from the working folder (the game's): the data
// folder that InitConfig names is not put before it.
TEST_F(VideoPlayerTest, VideoNamesAreFromTheWorkingFolderNotTheDataFolder) {
  TestAviOptions film;
  film.sound = false;
  film.frames = 50;
  ASSERT_TRUE(WriteTestAvi((dir / "intro.avi").string(), film));
  GetConfig().dataDir = dir.string() + "/";
  RecordingScriptSink sink;
  Start("intro.avi");
  EXPECT_FALSE(GetVideoPlayer()->IsOpen());
  EXPECT_EQ(GetVideoPlayer()->CheckFinished(), 1);
  EXPECT_EQ(sink.Count("AviFinished"), 1);
  const fs::path fromHere = fs::relative(dir / "intro.avi", fs::current_path());
  ASSERT_TRUE(fromHere.is_relative());
  Start(fromHere.string());
  EXPECT_TRUE(GetVideoPlayer()->IsOpen()) << fromHere;
  EXPECT_TRUE(GetVideoPlayer()->Stop());
}

TEST_F(VideoPlayerTest, ASecondStartPlaysOnlyTheSecondVideo) {
  RecordingScriptSink sink;
  TestAviOptions first;
  first.sound = false;
  first.frames = 100;  // 10 s: it would still be playing
  first.rgb = 0xC03020;
  TestAviOptions second;
  second.sound = false;
  second.rgb = 0x20C030;
  Start(Avi("first.avi", first));
  EXPECT_EQ(GetVideoPlayer()->CheckFinished(), 0);
  Start(Avi("second.avi", second));
  int state = 0;
  PollUntilDone(&state, 5000);
  EXPECT_EQ(state, 1);  // the second one's second, not the first one's ten
  EXPECT_EQ(Pixel(10, 10), 0x20C030u);
  EXPECT_EQ(sink.Count("AviFinished"), 1);
}

TEST_F(VideoPlayerTest, AVideoWithSoundIsPacedByItAndEnds) {
  RecordingScriptSink sink;
  TestAviOptions film;
  film.sound = true;
  film.frames = 5;
  auto playback = video::Playback::Open(Avi("tone.avi", film));
  ASSERT_NE(playback, nullptr);
  EXPECT_TRUE(playback->HasSound());
  EXPECT_NEAR(playback->Duration(), 0.5, 0.05);
  playback.reset();

  Start((dir / "tone.avi").string());
  const auto started = std::chrono::steady_clock::now();
  int state = 0;
  PollUntilDone(&state);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(state, 1);
  EXPECT_GT(seconds, 0.3);  // played, not skipped
  EXPECT_EQ(sink.Count("AviFinished"), 1);
}

// A video ends once its last picture has been shown, whatever its file
// states: a bare MPEG-1 video stream (FFmpeg guesses its duration from the
// bit rate its header states, far too short), an MPEG-1 program stream
// whose pictures carry no timestamps (timed by the stream's frame rate) and
// a motion-JPEG film. "AviFinished" comes once, with the last picture (a
// colour of its own) on the screen, no sooner than the film's length after
// the start; the log holds none of FFmpeg's lines twice, and no complaint
// about the motion-JPEG pictures' pixel format.
TEST_F(VideoPlayerTest, AVideoEndsAfterItsLastPictureWhateverItsFileStates) {
  constexpr uint32_t kFirst = 0x3060C0, kLast = 0xE0A020;
  for (const NamedTestFilm& c : MisstatedLengthFilms(kFirst, kLast)) {
    SCOPED_TRACE(c.file);
    RecordingScriptSink sink;
    const std::string path = Avi(c.file, c.film);
    ResetLogger();
    const auto started = std::chrono::steady_clock::now();
    Start(path);
    ASSERT_TRUE(GetVideoPlayer()->IsOpen());
    int state = 0;
    PollUntilDone(&state, 60000);  // the limit only ends a hung run
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(state, 1);
    EXPECT_EQ(sink.Count("AviFinished"), 1);
    EXPECT_GE(seconds, static_cast<double>(c.film.frames) / c.film.fps - 0.01);
    const uint32_t shown = Pixel(renderer->screenWidth / 2, renderer->screenHeight / 2);
    for (int shift : {0, 8, 16}) {
      EXPECT_NEAR(static_cast<int>((shown >> shift) & 0xFF), static_cast<int>((kLast >> shift) & 0xFF), 10)
          << std::hex << shown;
    }
    std::map<std::string, int> said;  // FFmpeg's lines without the decoder's address
    std::ifstream log("game.log");
    for (std::string line; std::getline(log, line);) {
      if (line.find("Video: [") == std::string::npos) continue;
      EXPECT_EQ(line.find("deprecated pixel format"), std::string::npos) << line;
      EXPECT_EQ(++said[PlainFfmpegLine(line, true)], 1) << line;
    }
  }
}

TEST_F(VideoPlayerTest, ALostDeviceEndsThePlaybackWithStateTwo) {
  RecordingScriptSink sink;
  TestAviOptions film;
  film.sound = false;
  film.frames = 30;
  Start(Avi("lost.avi", film));
  renderer->GetDevice()->SimulateLoss();
  int state = 0;
  PollUntilDone(&state, 5000);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(sink.Count("AviFinished"), 0);  // the application sends it once the device is back
  EXPECT_FALSE(GetVideoPlayer()->HasPresenter());
  renderer->GetDevice()->EndSimulatedLoss();
}

}  // namespace
}  // namespace vodra
