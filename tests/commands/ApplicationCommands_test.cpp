// The application group's commands whose back ends are the advertising
// client and the video player.
#include <gtest/gtest.h>

#include <string>

#include "ads/AdClient.h"
#include "core/Config.h"
#include "platform/adclient/AdLibrary.h"
#include "scripthost/ScriptManager.h"
#include "support/ScriptTestSupport.h"

namespace vodra {
namespace {

class ApplicationCommands : public testing::Test {
 protected:
  void SetUp() override {
    GetScriptManager().ResetState();
    ResetConfig();
    ResetAdClient();
    adlib::ResetStandIn();
    RunScript("import engine");
  }
  void TearDown() override {
    ResetAdClient();
    adlib::MMT_DeInitialize();
    adlib::ResetStandIn();
    GetScriptManager().ResetState();
  }
};

TEST_F(ApplicationCommands, MassiveLoadZoneDeclaresPairsToTheClient) {
  GetAdClient()->Init("Sample Game");
  ASSERT_TRUE(GetAdClient()->ok());
  EXPECT_EQ(EvalScript("engine.MassiveLoadZone('lobby', (('banner', 'wall.dds'), ['poster', 'floor.dds']))"), "None");
  ASSERT_EQ(GetAdClient()->zones().size(), 2u);
  EXPECT_EQ(GetAdClient()->zones()[1].name, "poster");
  EXPECT_EQ(GetAdClient()->zones()[1].texture, "floor.dds");
  // Pairs past 256 are ignored; names are cut to 255 characters.
  EXPECT_EQ(EvalScript("engine.MassiveLoadZone('lobby', [('e%d' % i, 't%d' % i) for i in range(300)])"), "None");
  EXPECT_EQ(GetAdClient()->zones().size(), 256u);
  EXPECT_EQ(EvalScript("engine.MassiveLoadZone('lobby', [('n' * 300, 't')])"), "None");
  EXPECT_EQ(GetAdClient()->zones()[0].name.size(), 255u);
  // Anything but pairs of texts is an error of the script.
  for (const char* bad : {"engine.MassiveLoadZone('lobby', [('banner', 5)])", "engine.MassiveLoadZone('lobby', [('a',)])",
                          "engine.MassiveLoadZone('lobby', [7])"}) {
    EXPECT_EQ(EvalScript(bad).rfind("<error: ValueError: MassiveLoadZone()", 0), 0u) << bad;
  }
  EXPECT_EQ(EvalScript("engine.MassiveLoadZone('lobby', 5)").rfind("<error: TypeError", 0), 0u);
}

TEST_F(ApplicationCommands, MassiveLoadZoneWithoutTheSwitchCallsNoZoneFunction) {
  EXPECT_EQ(EvalScript("engine.MassiveLoadZone('lobby', (('banner', 'wall.dds'),))"), "None");
  EXPECT_FALSE(GetAdClient()->ok());
  EXPECT_EQ(adlib::CallCount("MMT_GetZoneHeaders"), 0);
}

// Before InitConfig there is no renderer: no screenshot is taken or written
// and no text is measured.
TEST_F(ApplicationCommands, WithoutARendererScreenshotsAndTextSizesAnswerNothing) {
  const struct {
    const char* call;
    const char* result;
  } cases[] = {{"engine.DoScreenShot()", "0"},
               {"engine.SaveScreenShot('slot')", "0"},
               {"engine.GUIGetTextSize('Hello', 12, 0)", "(0, 0)"}};
  for (const auto& c : cases) EXPECT_EQ(EvalScript(c.call), c.result) << c.call;
}

// The text is not sent anywhere: every text answers 0, anything but a text
// is the script's error. (What SetFocus does, raising the main window and
// giving it the keyboard focus, has no effect a headless window shows.)
TEST_F(ApplicationCommands, SendEMessageAnswersZeroWhateverTheText) {
  for (const char* call : {"engine.SendEMessage('anything')", "engine.SendEMessage('')",
                           "engine.SendEMessage('\\u0436' * 5000)"}) {
    EXPECT_EQ(EvalScript(call), "0") << call;
  }
  for (const char* call : {"engine.SendEMessage()", "engine.SendEMessage('a', 'extra')", "engine.SendEMessage(5)",
                           "engine.SendEMessage('\\u20ac\\U0001f600')"}) {
    EXPECT_EQ(EvalScript(call).rfind("<error: ", 0), 0u) << call;
  }
}

}  // namespace
}  // namespace vodra
