// The game's sound environment on the application's own sound manager: a
// speech stream played for a walking character's frame moves the mouth
// action of the character that controls that frame, and closes the mouth
// when the speech ends; a frame no character controls plays without it. The
// listener stands at the camera the level is drawn from.
#include <AL/al.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "anim/Actioner.h"
#include "anim/AnimServices.h"
#include "anim/Animation.h"
#include "app/Application.h"
#include "commands/LevelCommands.h"
#include "core/Config.h"
#include "core/HiResTimer.h"
#include "model/KeyTrack.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "sound/SoundEnvironment.h"
#include "sound/SoundManager.h"
#include "soundwriter/SoundWriter.h"

namespace vodra {
namespace {

class GameSoundEnvironmentTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    SetTestClock([this] { return now_; }, 1000);
    dir_ = std::filesystem::temp_directory_path() / ("vodra_soundenv_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "Sounds");
    GetConfig().dataDir = dir_.string() + "/";
    GetWorldClasses() = WorldClasses{};
    // The level: a walking character's frame with its model and mouth, and
    // a crate.
    GetWorldClasses().readLevelFile = [](Scene* scene, const std::string&) {
      Frame* hero = new Frame(scene->GetRoot());
      hero->SetName("~actioner~hero");
      Frame* model = new Frame(hero);
      model->SetName("hero_model");
      (new Frame(model))->SetName("mouth");
      (new Frame(scene->GetRoot()))->SetName("m~crate~crate1");
      auto* track = new KeyTrack();
      track->name = "mouth";
      track->frameCount = 4;
      track->positions.assign(4, Vec3{});
      scene->RegisterTrack(track);
      return true;
    };
    InstallAnimServices();  // the walking characters' mouths
    SetApplication(&app_);
  }
  void TearDown() override {
    SetApplication(nullptr);
    SetMouthDriver(nullptr);
    GetWorldClasses() = WorldClasses{};
    ResetConfig();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  int64_t now_ = 1000;
  GameApplication app_;
};

TEST_F(GameSoundEnvironmentTest, SpeechMovesTheMouthOfTheCharacterThatControlsTheOwner) {
  constexpr int kRate = 44100;
  ASSERT_TRUE(sndw::WriteOgg((dir_ / "Sounds" / "speech.ogg").string(), sndw::Tone(300.0, 1.0, kRate, 1), kRate, 1,
                             {"PHONEMES=0120"}));
  ASSERT_TRUE(ApiLoadLevel("level.erc", 55.0f));
  ASSERT_TRUE(ApiFlushLoadLevel(false));
  Scene* scene = app_.GetWorld()->GetScene();
  Frame* hero = scene->GetRoot()->FindChild("~actioner~hero", true);
  Frame* crate = scene->GetRoot()->FindChild("m~crate~crate1", true);
  ASSERT_NE(hero, nullptr);
  ASSERT_NE(crate, nullptr);
  // The world made the walking character for its frame.
  auto* actioner = dynamic_cast<Actioner*>(app_.GetWorld()->FindObjectByName("~actioner~hero"));
  ASSERT_NE(actioner, nullptr);
  ASSERT_EQ(hero->GetController(), actioner);
  EXPECT_EQ(crate->GetController(), nullptr);
  ASSERT_EQ(actioner->AddAction({"mouth"}, {false}), 0);
  Animation* mouth = actioner->GetAction(0);
  SoundManager* sound = app_.GetSoundManager();
  ASSERT_NE(sound, nullptr);

  const int32_t speech = app_.LoadSound("speech.ogg");
  const int32_t mute = app_.LoadSound("speech.ogg");
  ASSERT_GT(speech, 0);
  app_.SetLipsyncParams(speech, 0, 0, 0);
  app_.SetLipsyncParams(mute, 2, 0, 0);
  app_.PlaySound(mute, crate, 1.0f, 0.0f, "", "", false);  // no character controls the crate
  app_.PlaySound(speech, hero, 1.0f, 0.0f, "", "", false);
  // One digit per 3072 samples (69.7 ms at 44,100 Hz): frames 0, 3, 1, 0.
  const int32_t expected[] = {0, 3, 1, 0};
  for (int32_t frame : expected) {
    sound->Update();
    EXPECT_EQ(mouth->mode(), AnimationBase::kHeld);
    EXPECT_EQ(mouth->lastApplied(), frame) << "at " << now_ - 1000 << " ms";
    now_ += 70;
  }
  // The speech ends (a fade over no time: silent at the next frame, stopped
  // at the one after, reported at the third): the mouth closes (the base
  // frame) and the action stops.
  app_.FadeSound(speech, 0.0f);
  for (int i = 0; i < 3; ++i) sound->Update();
  EXPECT_EQ(mouth->lastApplied(), 0);
  EXPECT_EQ(mouth->mode(), AnimationBase::kStopped);
  app_.StopSound(mute);
}

// The listener stands where the level is drawn from: at the scene's current
// camera, a level camera while one is current, looking its way; a sound
// without owner (music) sounds 100,000 units ahead of that camera. The
// engine's own camera, turned another way, counts only while it is the one
// drawn.
TEST_F(GameSoundEnvironmentTest, TheListenerStandsAtTheCameraTheLevelIsDrawnFrom) {
  constexpr int kRate = 22050;
  ASSERT_TRUE(sndw::WriteWav((dir_ / "Sounds" / "hum.wav").string(), sndw::Tone(200.0, 0.5, kRate, 1), kRate, 1));
  ASSERT_TRUE(ApiLoadLevel("level.erc", 55.0f));
  ASSERT_TRUE(ApiFlushLoadLevel(false));
  Scene* scene = app_.GetWorld()->GetScene();
  Camera* own = scene->FindCamera("CAMERA");
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(scene->GetCurrentCamera(), own);
  own->SetWorldPosition({0, -200, 100});
  const float turned[4] = {0, 0, 90, 0};
  own->SetOrientation(turned);
  // A level camera on its frame: at (500, -800, 400), looking down with its
  // up turned about z.
  Frame* eye = new Frame(scene->GetRoot());
  eye->SetName("main_camera");
  eye->SetRotationZ(0.5f);
  eye->SetPosition(500, -800, 400);
  auto* level = new Camera(1);
  level->SetName("main_camera");
  level->SetTarget(eye);
  level->FollowTarget(eye);
  scene->AddCamera(level, false);
  SoundManager* sound = app_.GetSoundManager();
  ASSERT_NE(sound, nullptr);
  const int32_t hum = app_.LoadSound("hum.wav");
  ASSERT_GT(hum, 0);
  app_.PlaySound(hum, nullptr, 0.1f, 0.0f, "", "", true);
  for (Camera* camera : {level, own, level}) {
    SCOPED_TRACE(camera->GetFullName());
    ASSERT_TRUE(scene->SetCurrentCamera(camera));
    sound->Update();
    const Vec3 p = camera->GetPosition(), at = camera->GetForward(), up = camera->GetUp();
    Vec3 heard, source;
    float orientation[6] = {};
    alGetListener3f(AL_POSITION, &heard.x, &heard.y, &heard.z);
    alGetListenerfv(AL_ORIENTATION, orientation);
    alGetSource3f(static_cast<ALuint>(hum), AL_POSITION, &source.x, &source.y, &source.z);
    EXPECT_FLOAT_EQ(heard.x, p.x * 0.01f);
    EXPECT_FLOAT_EQ(heard.y, p.y * 0.01f);
    EXPECT_FLOAT_EQ(heard.z, p.z * 0.01f);
    const float expected[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(orientation[i], expected[i], 1e-6f) << i;
    EXPECT_NEAR(source.x, (p.x + at.x * 100000.0f) * 0.01f, 1e-2f);
    EXPECT_NEAR(source.y, (p.y + at.y * 100000.0f) * 0.01f, 1e-2f);
    EXPECT_NEAR(source.z, (p.z + at.z * 100000.0f) * 0.01f, 1e-2f);
  }
  app_.StopSound(hum);
}

}  // namespace
}  // namespace vodra
