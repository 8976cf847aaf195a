/*
 * Tests a sprite-sheet animation that writes each frame's cell into its parent frame's local
 * matrix. The rectangle's four values, the depth and the cell offset and size share that matrix,
 * and only the translation z survives. An optional point table replaces the rectangle per frame.
 * Construction and Create differ on empty sheets, and SetImpact places and resets the effect
 * before a run ends with the user string's event.
 */
#include "anim/FlatAnim.h"

#include <cstring>

#include "anim/AnimTestUtil.h"

namespace vodra {
namespace {

using FlatAnimTest = AnimTest;

const float kRect[4] = {1.0f, 2.0f, 30.0f, 40.0f};

TEST_F(FlatAnimTest, SheetCellsAndPlacement) {
  FlatAnim sheet("shot", kRect, 7.0f, 4, 2);
  EXPECT_EQ(sheet.GetKind(), kKindFlatAnim);
  // A 4 x 2 sheet has 9 frames, one more than its cells.
  EXPECT_EQ(sheet.frameCount(), 9);
  EXPECT_FALSE(sheet.IsActive());
  Frame* f = Add("f~flat~shot");
  f->SetPosition(0, 0, 55.0f);
  sheet.SetParent(f, false, true);
  // Column 5 % 4 = 1, row 5 / 4 = 1: column 2 holds the offsets 1/4 and 1/2, column 3 the cell
  // sizes 1/4 and 1/2.
  sheet.SetFrame(5);  // column 1 of row 1
  const Matrix4& m = f->local;
  EXPECT_FLOAT_EQ(m(0, 2), 0.25f);
  EXPECT_FLOAT_EQ(m(0, 3), 0.25f);
  EXPECT_FLOAT_EQ(m(1, 2), 0.5f);
  EXPECT_FLOAT_EQ(m(1, 3), 0.5f);
  EXPECT_FLOAT_EQ(m(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(m(1, 0), 2.0f);
  EXPECT_FLOAT_EQ(m(0, 1), 30.0f);
  EXPECT_FLOAT_EQ(m(1, 1), 40.0f);
  EXPECT_FLOAT_EQ(m(2, 0), 7.0f);
  EXPECT_FLOAT_EQ(m(3, 0), 0.0f);
  EXPECT_FLOAT_EQ(m(3, 1), 0.0f);
  EXPECT_FLOAT_EQ(m(3, 2), 55.0f);  // kept
  EXPECT_FLOAT_EQ(m(3, 3), 7.0f);

  // The point table: entry i for frame i; frames past 100 keep the last entry.
  std::vector<float> table(300);
  for (int i = 0; i < 100; ++i) {
    table[i * 3] = float(i);
    table[i * 3 + 1] = float(-i);
    table[i * 3 + 2] = 0.5f * i;
  }
  FlatAnim big("big", kRect, 7.0f, 20, 10);  // 200 cells
  big.SetParent(f, false, false);
  big.SetFrameTable(table.data());
  big.SetFrame(5);
  EXPECT_FLOAT_EQ(m(0, 0), 5.0f);
  EXPECT_FLOAT_EQ(m(1, 0), -5.0f);
  EXPECT_FLOAT_EQ(m(3, 3), 2.5f);
  // Past the table's 100 entries entry 99 stays, while the cell is column 150 % 20 = 10, row 150 /
  // 20 = 7.
  big.SetFrame(150);
  EXPECT_FLOAT_EQ(m(0, 0), 99.0f);
  EXPECT_FLOAT_EQ(m(0, 2), 10.0f / 20.0f);
  EXPECT_FLOAT_EQ(m(1, 2), 7.0f / 10.0f);
  // Without a table the rectangle's own values come back.
  big.SetFrameTable(nullptr);
  big.SetFrame(150);
  EXPECT_FLOAT_EQ(m(0, 0), 1.0f);
}

TEST_F(FlatAnimTest, EmptySheetsAreRefused) {
  EXPECT_EQ(FlatAnim::Create("a", kRect, 0, 0, 2), nullptr);
  EXPECT_EQ(FlatAnim::Create("a", kRect, 0, 3, 0), nullptr);
  EXPECT_EQ(FlatAnim::Create("a", kRect, 0, -1, 2), nullptr);
  std::unique_ptr<FlatAnim> ok(FlatAnim::Create("a", kRect, 0, 3, 3));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->frameCount(), 10);
  // The constructor clamps zero columns and rows to one, so frame 3 gets the row offset 3 / 1 = 3.
  FlatAnim clamped("b", kRect, 0, 0, 0);
  EXPECT_EQ(clamped.cols(), 1);
  Frame* f = Add("f");
  clamped.SetParent(f, false, true);
  clamped.SetFrame(3);
  EXPECT_FLOAT_EQ(f->local(1, 2), 3.0f);
}

TEST_F(FlatAnimTest, ImpactPlacesAndResetsTheEffectAndTheRunEndIsReported) {
  Frame* f = Add("f~flat~boom");
  f->SetActive(false);
  const float one = 1.0f, three[3] = {9, 9, 9};
  f->SetNamedData("time", &one, 4);
  f->SetNamedData("PickNormal", three, 12);
  FlatAnim sheet("boom", kRect, 0.0f, 2, 2);
  sheet.SetParent(f, false, true);
  sheet.SetUserString(0, "BoomDone");
  // The impact also primes the accumulator with one step of speed.
  sheet.SetImpact(Vec3{10, 20, 30}, Vec3{1, 0, 0}, Vec3{0, 0, 1});
  EXPECT_TRUE(f->IsActive());
  EXPECT_FLOAT_EQ(f->GetPosition().y, 20.0f);
  EXPECT_FLOAT_EQ(sheet.accumulator, sheet.speed);
  float value[3];
  std::memcpy(value, f->GetNamedData("time")->data.data(), 4);
  EXPECT_EQ(value[0], 0.0f);
  std::memcpy(value, f->GetNamedData("PickNormal")->data.data(), 12);
  EXPECT_EQ(value[2], 1.0f);
  EXPECT_EQ(f->GetNamedData("PickDirect"), nullptr);  // the effect has none

  ASSERT_TRUE(sheet.PlayAll(false));
  // One 0.2 second update reaches the end of the 5-frame run, so user string 0 goes to the frame's
  // name.
  frameTime = 0.2f;
  sheet.Update(0);
  ASSERT_EQ(sink.Names(), (std::vector<std::string>{"BoomDone"}));
  EXPECT_EQ(sink.events[0].target, "f~flat~boom");
}

}  // namespace
}  // namespace vodra
