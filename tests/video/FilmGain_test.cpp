// A film's sound on the sound manager's own context, where the listener gain
// is the game's master volume and applies to every source: the video player
// plays the film at the level it was recorded at the default master volume,
// and the master volume scales it from there. The manager mixes on a
// loopback device, so the test decides when audio is mixed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"
#include "render/D3DRenderer.h"
#include "sound/OpenAlSoundManager.h"
#include "sound/SoundEnvironment.h"
#include "support/TestAvi.h"
#include "video/VideoPlayer.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

// No scene, no camera, no scripts: only the film sounds.
class SilentGame : public SoundEnvironment {
 public:
  bool HasScene() override { return false; }
  bool HasWorld() override { return false; }
  bool GetCamera(Vec3*, Vec3*, Vec3*) override { return false; }
  bool GetOwnerPosition(SceneObject*, Vec3*) override { return false; }
  void SendEvent(const std::string&, const std::string&, int32_t) override {}
  void SetStatusText(const std::string&) override {}
  bool CanSpeak(SceneObject*) override { return false; }
  void ShowMouth(SceneObject*, int32_t, int32_t) override {}
  void EndMouth(SceneObject*, int32_t, int32_t) override {}
};

class FilmGainTest : public ::testing::Test {
 protected:
  static constexpr int kRate = 44100;
  static constexpr double kLevel = 0.25;  // the film's tone's peak

  void SetUp() override {
    ResetConfig();
    ResetVideoPlayer();
    dir_ = fs::temp_directory_path() / ("vodra_film_gain_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    renderer_ = std::make_unique<D3DRenderer>();
    ASSERT_TRUE(renderer_->Init(nullptr, false, 64, 48, 32, true));
    TestAviOptions film;
    film.frames = 10;  // one second of pictures and tone
    film.toneLevel = kLevel;
    film_ = (dir_ / "tone.avi").string();
    ASSERT_TRUE(WriteTestAvi(film_, film));
  }
  void TearDown() override {
    ResetVideoPlayer();
    renderer_.reset();
    fs::remove_all(dir_);
  }

  // Plays the film through the video player, mixing 10 ms at a time until
  // the player has ended it; the left channel of everything mixed.
  std::vector<float> PlayAndMix(OpenAlSoundManager* sound) {
    std::vector<float> left;
    VideoPlayer* player = GetVideoPlayer();
    player->CreatePresenter(renderer_->GetBackBufferSlot(), renderer_->GetDeviceWindowSlot());
    EXPECT_TRUE(player->OpenFile(film_.c_str()));
    EXPECT_TRUE(player->Run());
    std::vector<int16_t> stereo(static_cast<size_t>(kRate / 100) * 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a hung run
    while (player->CheckFinished() == 0 && std::chrono::steady_clock::now() < deadline) {
      EXPECT_TRUE(sound->RenderLoopback(stereo.data(), kRate / 100));
      for (size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i] / 32768.0f);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    player->Stop();
    return left;
  }

  fs::path dir_;
  std::unique_ptr<D3DRenderer> renderer_;
  std::string film_;
};

TEST_F(FilmGainTest, TheMasterVolumeScalesAFilmFromItsRecordedLevel) {
  struct Case {
    const char* what;
    float masterVolume;  // 0: never set
    double scale;        // of the recorded level
  };
  const Case cases[] = {
      {"the default master volume", 0.0f, 1.0},
      {"half of it", SoundListener::kDefaultGain / 2, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilentGame game;
    SoundDeviceOptions options;
    options.loopback = true;
    options.loopbackRate = kRate;
    OpenAlSoundManager sound(&game, options);
    ASSERT_TRUE(sound.started());
    if (c.masterVolume > 0.0f) sound.SetMasterVolume(c.masterVolume);
    const std::vector<float> left = PlayAndMix(&sound);

    // The tone's level over its audible stretch, a few milliseconds in from
    // either end.
    size_t first = left.size(), last = 0;
    for (size_t i = 0; i < left.size(); ++i) {
      if (std::fabs(left[i]) > 0.01f) {
        first = std::min(first, i);
        last = i;
      }
    }
    ASSERT_LT(first + kRate / 2, last) << "less than half a second of the film's tone was heard";
    double energy = 0.0;
    const size_t from = first + kRate / 200, to = last - kRate / 200;
    for (size_t i = from; i < to; ++i) energy += static_cast<double>(left[i]) * left[i];
    const double rms = std::sqrt(energy / static_cast<double>(to - from));
    const double expected = kLevel * c.scale / std::sqrt(2.0);
    EXPECT_NEAR(rms, expected, expected * 0.02);
  }
}

}  // namespace
}  // namespace vodra
