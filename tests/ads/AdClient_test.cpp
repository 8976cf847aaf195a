// The advertising client's zone state machine against the scripted stand-in
// library, and the texture it replaces.
#include "ads/AdClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Config.h"
#include "platform/adclient/AdLibrary.h"
#include "render/D3DRenderer.h"
#include "scene/Scene.h"
#include "support/TestImages.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

class AdClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    ResetAdClient();
    adlib::ResetStandIn();
    // The process id and the test's name make the directory unique, so concurrent runs and
    // consecutive tests never share files.
    dir = fs::temp_directory_path() / ("vodra_ads_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Ads");
    fs::create_directories(dir / "Images");
    // The code under test reads its data files from here, so the Ads and Images files written
    // below are the ones it finds.
    GetConfig().dataDir = dir.string() + "/";
    Write(dir / "Ads" / "banner.png", MakeSolidPng(0xFF20C040, 8));
    Write(dir / "Ads" / "banner_2.png", MakeSolidPng(0xFF2040C0, 8));
    Write(dir / "Ads" / "poster.png", MakeSolidPng(0xFFC02040, 8));
  }
  void TearDown() override {
    ResetAdClient();
    adlib::MMT_DeInitialize();
    adlib::ResetStandIn();
    fs::remove_all(dir);
  }

  // The temporary stream is flushed and closed at the end of the full expression, so the file is
  // complete before anything reads it.
  static void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // A client started with "-mass", with the zones declared.
  AdClient* Started(const std::vector<std::string>& elements) {
    AdClient* client = GetAdClient();
    client->Init("Sample Game");
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value; a failure still fails the test.
    EXPECT_TRUE(client->ok());
    std::vector<std::string> textures;
    // Each element is paired with a texture named after it plus ".dds", so element i and texture i
    // describe the same zone.
    for (const std::string& e : elements) textures.push_back(e + ".dds");
    EXPECT_TRUE(client->LoadZone("lobby", elements, textures));
    return client;
  }

  std::vector<int32_t> States(AdClient* client) {
    std::vector<int32_t> out;
    for (const AdClient::Zone& z : client->zones()) out.push_back(z.state);
    return out;
  }

  fs::path dir;
};

TEST_F(AdClientTest, TheSuccessPathTakesOneStateATick) {
  // "missing" has no PNG under Ads, so its zone holds state 2 from the first tick on, while
  // "banner" takes one state per tick: 1, 3, 4, 6, 7, 9, then 10 on the seventh tick and after.
  AdClient* client = Started({"banner", "missing"});
  const std::vector<std::vector<int32_t>> expected = {
      {1, 2}, {3, 2}, {4, 2}, {6, 2}, {7, 2}, {9, 2}, {10, 2}, {10, 2}, {10, 2},
  };
  for (const auto& states : expected) {
    EXPECT_TRUE(client->Tick());
    EXPECT_EQ(States(client), states);
  }
  // Shown: updated on every ready tick with the fixed record.
  EXPECT_EQ(adlib::CallCount("MMT_UpdateInventoryElement"), 2);
  // Ticks 8 and 9 find the zone at 10, which accounts for the two update calls, and the last one's
  // record is checked field by field.
  const adlib::UpdateRecord r = adlib::LastUpdateRecord();
  EXPECT_EQ(r.a, 1);
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 480);
  EXPECT_EQ(r.b, 375);
  EXPECT_FLOAT_EQ(r.ratio, 0.8f);
  EXPECT_EQ(client->zones()[0].lastUpdateResult, 0);
}

TEST_F(AdClientTest, FailuresEndInTheirStates) {
  struct Case {
    const char* name;
    int ticksBefore;       // ready ticks before the scripted answer
    const char* call;      // the call answered with a failure
    int32_t expectedState;
  };
  // ticksBefore follows the success path, so the scripted failure answers the call made on the
  // next tick. For example, after 2 ticks the zone is at 3, so "no creative" lands it in 5 instead
  // of 4; after 4 and 6 ticks it is at 6 and 9, and both fetch failures end in 8.
  const Case cases[] = {
      {"element not found", 0, "MMT_GetInventoryElementHandle", 2},
      {"no creative", 2, "MMT_GetCurrentCrexForInventoryElement", 5},
      {"fetch refused", 4, "MMT_GetCrex", 8},
      {"no bytes", 6, "MMT_GetBinaryData", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Repeats SetUp's resets for each case, so zones and scripted answers from an earlier case do
    // not carry over.
    ResetAdClient();
    adlib::MMT_DeInitialize();
    adlib::ResetStandIn();
    AdClient* client = Started({"banner"});
    for (int i = 0; i < c.ticksBefore; ++i) client->Tick();
    adlib::ScriptCall(c.call, adlib::kFailed, adlib::kStatusReady, 10);
    client->Tick();
    EXPECT_EQ(client->zones()[0].state, c.expectedState);
    // Three more ticks show that a failure state is terminal.
    for (int i = 0; i < 3; ++i) client->Tick();
    EXPECT_EQ(client->zones()[0].state, c.expectedState);  // for good
  }
}

TEST_F(AdClientTest, PendingStatusesWaitAndEmptyDataIsAskedAgain) {
  AdClient* client = Started({"banner"});
  client->Tick();  // 0 -> 1
  // The zone headers pending: nothing advances, but the tick counts as alive.
  adlib::ScriptCall("MMT_GetStatus", adlib::kOk, adlib::kStatusPending);
  EXPECT_TRUE(client->Tick());
  EXPECT_EQ(client->zones()[0].state, 1);
  // The element pending: the headers are ready, the element waits.
  adlib::ScriptCall("MMT_GetStatus", adlib::kOk, adlib::kStatusReady);
  // The two answers are used in order: the first by the headers' status call, the second by the
  // element's.
  adlib::ScriptCall("MMT_GetStatus", adlib::kOk, adlib::kStatusPending);
  client->Tick();
  EXPECT_EQ(client->zones()[0].state, 1);
  for (int i = 0; i < 5; ++i) client->Tick();  // 1 -> 3 -> 4 -> 6 -> 7 -> 9
  ASSERT_EQ(client->zones()[0].state, 9);
  // Only the next data call gets size 0, so that tick stays at 9 and the following one reaches 10.
  adlib::ScriptCall("MMT_GetBinaryData", adlib::kOk, adlib::kStatusReady, 0);
  client->Tick();
  EXPECT_EQ(client->zones()[0].state, 9);  // size 0: asked again
  client->Tick();
  EXPECT_EQ(client->zones()[0].state, 10);
  // Any other headers status: the tick fails and nothing moves.
  adlib::ScriptCall("MMT_GetStatus", adlib::kOk, 7);
  EXPECT_FALSE(client->Tick());
}

TEST_F(AdClientTest, StatusSixFetchesTheNextCreative) {
  AdClient* client = Started({"banner"});
  // Seven ticks reach 10, as in the success path.
  for (int i = 0; i < 7; ++i) client->Tick();
  ASSERT_EQ(client->zones()[0].state, 10);
  const uint32_t first = client->zones()[0].creative;
  adlib::ScriptCall("MMT_GetStatus", adlib::kOk, adlib::kStatusReady);       // headers
  adlib::ScriptCall("MMT_GetStatus", adlib::kOk, adlib::kStatusNextCreative);  // element after the update
  // The element's kStatusNextCreative answer sends the zone back to 3, and the next tick fetches a
  // different creative with one GetNextCrex call.
  client->Tick();
  EXPECT_EQ(client->zones()[0].state, 3);
  client->Tick();
  EXPECT_EQ(client->zones()[0].state, 4);
  EXPECT_NE(client->zones()[0].creative, first);
  EXPECT_EQ(adlib::CallCount("MMT_GetNextCrexForInventoryElement"), 1);
}

TEST_F(AdClientTest, WithoutInitialisationNoZoneCallHappens) {
  AdClient* client = GetAdClient();  // as MassiveLoadZone without "-mass"
  EXPECT_FALSE(client->ok());
  EXPECT_FALSE(client->LoadZone("lobby", {"banner"}, {"banner.dds"}));
  EXPECT_FALSE(client->Tick());
  // Without Init no zone call reaches the library, neither from LoadZone nor from Tick.
  EXPECT_EQ(adlib::CallCount("MMT_GetZoneHeaders"), 0);
  EXPECT_EQ(adlib::CallCount("MMT_NetUpdate"), 0);
  // A failed start leaves the client off for good.
  adlib::ScriptCall("MMT_Initialize", adlib::kFailed);
  client->Init("Sample Game");
  EXPECT_FALSE(client->ok());
  // Names are cut to 255 characters.
  adlib::ResetStandIn();
  client->Init("Sample Game");
  ASSERT_TRUE(client->LoadZone("lobby", {std::string(300, 'n')}, {std::string(400, 't')}));
  EXPECT_EQ(client->zones()[0].name.size(), 255u);
  EXPECT_EQ(client->zones()[0].texture.size(), 255u);
  // An empty declaration still asks for the zone's headers.
  EXPECT_TRUE(client->LoadZone("empty", {}, {}));
  // Two header requests: "lobby" and "empty"; the refused calls before Init made none.
  EXPECT_EQ(adlib::CallCount("MMT_GetZoneHeaders"), 2);
}

TEST_F(AdClientTest, SuccessReplacesExactlyTheNamedTexture) {
  // Wall and floor come from identical PNGs, so their texels match before the ad arrives, and any
  // later difference comes from the replacement alone.
  std::vector<uint8_t> wall = MakeSolidPng(0xFF808080, 8);
  Write(dir / "Images" / "wall.png", wall);
  Write(dir / "Images" / "floor.png", wall);
  D3DRenderer renderer;
  ASSERT_TRUE(renderer.Init(nullptr, false, 800, 600, 32, true));
  Scene scene;
  scene.SetRenderer(&renderer);
  scene.MakeCurrent();
  const int32_t wallRecord = scene.LoadTexture((dir / "Images" / "wall.png").c_str(), false);
  const int32_t floorRecord = scene.LoadTexture((dir / "Images" / "floor.png").c_str(), false);
  ASSERT_GE(wallRecord, 0);
  ASSERT_GE(floorRecord, 0);

  // Reads the first 32 bytes of a texture's top level under a read-only lock.
  auto texels = [&](int32_t record) {
    auto texture = renderer.TextureAt(scene.GetTexture(record)->id);
    d3d::LockedRect lr;
    EXPECT_EQ(texture->LockRect(0, &lr, nullptr, d3d::kLockReadOnly), d3d::Result::Ok);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(lr.bits), static_cast<const uint8_t*>(lr.bits) + 32);
    texture->UnlockRect(0);
    return bytes;
  };
  const std::vector<uint8_t> floorBefore = texels(floorRecord);
  ASSERT_EQ(texels(wallRecord), floorBefore);

  AdClient* client = GetAdClient();
  client->Init("Sample Game");
  // The texture is named with a backslash and as "WALL" while the file is wall.png, so the match
  // ignores case and separator.
  ASSERT_TRUE(client->LoadZone("lobby", {"poster"}, {"Images\\WALL.png"}));
  for (int i = 0; i < 7; ++i) client->Tick();
  ASSERT_EQ(client->zones()[0].state, 10);

  // The wall now holds the poster's texels, as the poster loaded the same way would.
  std::vector<uint8_t> poster = MakeSolidPng(0xFFC02040, 8);
  const int32_t expected = renderer.CreateTextureFromMemory(poster.data(), static_cast<int32_t>(poster.size()), 0, -1);
  ASSERT_GE(expected, 0);
  auto reference = renderer.TextureAt(expected);
  d3d::LockedRect lr;
  ASSERT_EQ(reference->LockRect(0, &lr, nullptr, d3d::kLockReadOnly), d3d::Result::Ok);
  const std::vector<uint8_t> posterTexels(static_cast<const uint8_t*>(lr.bits),
                                          static_cast<const uint8_t*>(lr.bits) + 32);
  reference->UnlockRect(0);
  EXPECT_EQ(texels(wallRecord), posterTexels);
  // Checks that the poster differs from the floor, so a replacement that did nothing would fail
  // the first expectation.
  EXPECT_NE(posterTexels, floorBefore);
  // The floor, loaded from the same bytes as the wall, is left untouched.
  EXPECT_EQ(texels(floorRecord), floorBefore);
}

}  // namespace
}  // namespace vodra
