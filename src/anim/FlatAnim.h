// A sprite sheet played on a flat quad: a picture of cols x rows cells
// shown one after another (shots, explosions). Each frame writes the cell's
// texture rectangle and the sprite's placement into the local matrix of the
// frame, from which the quad's effect draws it:
//   row 0 = (pa, rect[2], column / cols, 1 / cols)
//   row 1 = (pb, rect[3], row / rows, 1 / rows)
//   row 2 starts with pc; row 3 = (0, 0, kept, pc)
// where (pa, pb, pc) = (rect[0], rect[1], third value), or entry i of the
// optional 100-entry point table. Cells are numbered row by row.
//
// Created hidden (inactive); the frame count is cols x rows + 1. The saved
// game holds the animation base only. Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "anim/AnimationBase.h"

namespace vodra {

class FlatAnim : public AnimationBase {
 public:
  static constexpr int32_t kTableEntries = 100;

  // Null (logged) when cols or rows is not positive.
  static FlatAnim* Create(const char* name, const float rect[4], float third, int32_t cols, int32_t rows);
  // Prefer Create; a non-positive cols or rows counts as 1 here.
  FlatAnim(const char* name, const float rect[4], float third, int32_t cols, int32_t rows);

  // Copies 100 x 3 floats, or removes the table (null).
  void SetFrameTable(const float* table);
  bool HasFrameTable() const { return table_ != nullptr; }
  // Activates the frame at (x, y, z), restarts the accumulator and sets the
  // effect's "time" (0), "PickDirect" and "PickNormal" where it has them.
  void SetImpact(const Vec3& position, const Vec3& direction, const Vec3& normal);

  void SetFrame(int32_t frame) override;
  void OnFinished() override;

  int32_t cols() const { return cols_; }
  int32_t rows() const { return rows_; }

 private:
  float rect_[4];
  float third_;
  std::unique_ptr<std::array<float, kTableEntries * 3>> table_;
  int32_t cols_;
  int32_t rows_;
};

}  // namespace vodra
