/*
 * Tests for SceneObject names, user strings, hit counting and the link between an attachable
 * object and its frame. SetName splits "flags~class~name" into parts held in fixed buffers, and
 * over-long input is cut to fit. Hits are counted up to a limit and reported to the frame's script
 * target through RecordingSink. The link is saved as a small record, and on load that record
 * reattaches the object to the frame with that save-order identifier.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/BinaryReader.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"
#include "SceneTestUtil.h"

namespace vodra {
namespace {

struct NameCase {
  // Each row starts fresh, names the object first when set, then applies name and checks all three
  // parts and the model-reference flag.
  const char* first;   // named before (null: fresh object)
  const char* name;
  const char* full, *flags, *cls, *part;
  bool modelReference;
};

TEST(SceneObjectTest, SetNameSplitsParts) {
  const std::string longName(300, 'a');
  const std::string longParts = std::string(100, 'f') + "~" + std::string(100, 'c') + "~n";
  // A name with fewer than three parts keeps the class and name parts from the earlier name
  // ("ms~prop" still gives door and one), and a name without "~" keeps all three. A fourth part
  // such as "0002" is not taken into the name part.
  const NameCase cases[] = {
      {nullptr, "plain", "plain", "", "", "", false},
      {nullptr, "f~target~cyl", "f~target~cyl", "f", "target", "cyl", false},
      {"a~door~one", "ms~prop", "ms~prop", "ms", "door", "one", true},
      {nullptr, "si~actioner~guard~0002", "si~actioner~guard~0002", "si", "actioner", "guard", true},
      {"m~door~one", "x~gate~two", "x~gate~two", "x", "gate", "two", true},
      {"a~b~c", "nothing", "nothing", "a", "b", "c", false},
      {nullptr, "~~", "~~", "", "", "", false},
      {nullptr, "d~terrain~", "d~terrain~", "d", "terrain", "", false},
  };
  for (const NameCase& c : cases) {
    SceneObject o;
    if (c.first) o.SetName(c.first);
    o.SetName(c.name);
    EXPECT_STREQ(o.GetFullName(), c.full) << c.name;
    EXPECT_STREQ(o.GetFlagsPart(), c.flags) << c.name;
    EXPECT_STREQ(o.GetClassPart(), c.cls) << c.name;
    EXPECT_STREQ(o.GetNamePart(), c.part) << c.name;
    EXPECT_EQ(o.modelReference, c.modelReference) << c.name;
  }
  // Over-long names and parts are cut to their buffers, never overrun.
  SceneObject o;
  o.SetName(longName.c_str());
  // 300 characters are cut to kFullNameMax.
  EXPECT_EQ(strlen(o.GetFullName()), SceneObject::kFullNameMax);
  o.SetName(longParts.c_str());
  // Parts of 100 characters are each cut to kPartMax, and the name part after them still reads
  // "n".
  EXPECT_EQ(strlen(o.GetFlagsPart()), SceneObject::kPartMax);
  EXPECT_EQ(strlen(o.GetClassPart()), SceneObject::kPartMax);
  EXPECT_STREQ(o.GetNamePart(), "n");
  // A null name gives an empty full name.
  o.SetName(nullptr);
  EXPECT_STREQ(o.GetFullName(), "");
  EXPECT_TRUE(o.ClassIs(std::string(79, 'C').c_str()));
}

TEST(SceneObjectTest, UserStringsAndDynamicFlag) {
  SceneObject o;
  // User strings have slots 0 to 19. Setting an index outside that range is ignored, and reading
  // one gives null.
  o.SetUserString(19, "last");
  o.SetUserString(20, "ignored");
  o.SetUserString(-1, "ignored");
  o.SetUserString(0, std::string(400, 'x').c_str());
  EXPECT_STREQ(o.GetUserString(19), "last");
  EXPECT_EQ(o.GetUserString(20), nullptr);
  EXPECT_EQ(o.GetUserString(-1), nullptr);
  // A 400-character string is cut to kUserStringMax.
  EXPECT_EQ(strlen(o.GetUserString(0)), SceneObject::kUserStringMax);
  EXPECT_FALSE(o.HasDynamicFlag());
  // The "D" flags part turns the dynamic flag on.
  o.SetName("D~box~b");
  EXPECT_TRUE(o.HasDynamicFlag());
}

// Counts the two limit callbacks separately so the tests can tell which path of hit counting
// fired.
class CountingObject : public AttachableObject {
 public:
  bool Update(float) override { return true; }
  void OnHitLimit() override { ++limitHits; }
  void OnHitLimitArg(const HitInfo*) override { ++limitArgHits; }
  int limitHits = 0;
  int limitArgHits = 0;
};

TEST(SceneObjectTest, HitsReachTheLimitWithEquality) {
  Scene scene;
  Frame frame(nullptr, &scene);
  frame.SetName("a~guard~one");
  // The sink has to be created before the hits so their events are recorded.
  RecordingSink sink;
  CountingObject o;
  // Attaching with these arguments makes o the frame's controller.
  o.SetParent(&frame, false, true);
  EXPECT_EQ(frame.GetController(), &o);
  o.AddHit(50.0f, nullptr);
  EXPECT_EQ(o.limitArgHits, 0);
  o.AddHit(50.0f, nullptr);
  // The limit is reached when the total equals 100, not only when it goes past it.
  EXPECT_EQ(o.limitArgHits, 1);
  o.AddHit(10.0f, nullptr);
  EXPECT_EQ(o.limitArgHits, 2);
  // After 50 + 50 + 10 the total is 100, not 110, and the third hit still fires the limit
  // callback.
  EXPECT_FLOAT_EQ(o.hitAccumulator, 100.0f);
  ASSERT_EQ(sink.events.size(), 3u);
  EXPECT_EQ(sink.events[0].target, "a~guard~one");
  EXPECT_EQ(sink.events[0].event, "Hit");
  EXPECT_DOUBLE_EQ(std::get<double>(sink.events[0].args[0]), 50.0);

  o.hitAccumulator = 99.0f;
  // 99 + 1 reaches the limit through OnHitLimit, the callback without a HitInfo.
  o.AddHitAmount(1.0f);
  EXPECT_EQ(o.limitHits, 1);
  EXPECT_EQ(sink.events.size(), 3u);  // AddHitAmount sends nothing

  // NotifyHit reports its last argument, 7.5, as the amount.
  o.NotifyHit(1, 2, 7.5f);
  ASSERT_EQ(sink.events.size(), 4u);
  EXPECT_EQ(sink.events[3].target, "a~guard~one");
  EXPECT_EQ(sink.events[3].event, "Hit");
  EXPECT_DOUBLE_EQ(std::get<double>(sink.events[3].args[0]), 7.5);
  CountingObject unattached;
  unattached.AddHit(5.0f, nullptr);
  unattached.NotifyHit(0, 0, 1.0f);
  EXPECT_EQ(sink.events.size(), 4u);  // no frame: no event
}

TEST(SceneObjectTest, LinkRoundTripAndBadIndexes) {
  Scene scene;
  scene.Init();
  Frame* a = new Frame(scene.GetRoot());
  // Building the save order gives frames the identifiers that the link record stores.
  scene.BuildSaveOrder();
  CountingObject o;
  o.SetParent(a, true, false);
  // This attach fills the frame's second controller slot, but the load below reattaches to the
  // first.
  EXPECT_EQ(a->GetController2(), &o);
  o.SetActive(false);
  BinaryWriter out;
  ASSERT_TRUE(o.SaveLink(out));
  // The link is 5 bytes: one byte and a 32-bit frame identifier, the same layout the bad records
  // below write.
  ASSERT_EQ(out.size(), 5u);

  CountingObject loaded;
  BinaryReader in(out.bytes());
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_EQ(loaded.GetFrame(), a);
  EXPECT_EQ(a->GetController(), &loaded);
  EXPECT_FALSE(loaded.IsActive());

  // Neither identifier matches a frame, so the load succeeds but the object stays unattached.
  for (uint32_t id : {0xFFFFFFFFu, 77u}) {
    BinaryWriter bad;
    bad.WriteU8(1);
    bad.WriteU32(id);
    CountingObject unattached;
    BinaryReader badIn(bad.bytes());
    EXPECT_TRUE(unattached.Load(badIn));
    EXPECT_EQ(unattached.GetFrame(), nullptr);
  }
  // A short link fails.
  BinaryReader shortIn(out.bytes().data(), 3);
  CountingObject truncated;
  EXPECT_FALSE(truncated.Load(shortIn));
  // Detaches loaded so frame a is no longer linked to it.
  loaded.SetParent(nullptr, false, false);
}

TEST(SceneObjectTest, DeletedFrameIsForgottenByItsController) {
  Scene scene;
  CountingObject o;
  Frame* f = new Frame(nullptr, &scene);
  o.SetParent(f, false, true);
  // Deleting a frame clears the frame pointer of the object attached to it.
  delete f;
  EXPECT_EQ(o.GetFrame(), nullptr);
}

}  // namespace
}  // namespace vodra
