/*
 * Creates sprite-sheet animations and turns each frame number into a cell of the sheet, written
 * into the frame's local matrix. Create rejects empty sheets, while the constructor raises cols
 * and rows to at least 1 and sets the frame count one past the cell count. OnFinished forwards
 * user string 0 as an event to the frame's full name. SetImpact shows the sprite at a hit point
 * and fills in the effect values the frame already has.
 */
#include "anim/FlatAnim.h"

#include <algorithm>

#include "core/Logger.h"
#include "scene/Frame.h"

namespace vodra {

FlatAnim* FlatAnim::Create(const char* name, const float rect[4], float third, int32_t cols, int32_t rows) {
  if (cols <= 0 || rows <= 0) {
    VODRA_LOG_ERROR("FlatAnim %s: a sheet of %d x %d cells cannot be played", name ? name : "", cols, rows);
    return nullptr;
  }
  return new FlatAnim(name, rect, third, cols, rows);
}

FlatAnim::FlatAnim(const char* name, const float rect[4], float third, int32_t cols, int32_t rows)
    : third_(third), cols_(std::max(cols, 1)), rows_(std::max(rows, 1)) {
  kind_ = kKindFlatAnim;
  SetName(name);
  for (int i = 0; i < 4; ++i) rect_[i] = rect ? rect[i] : 0.0f;
  // In 64 bits so a large sheet cannot overflow. Example: 8 x 4 cells give 33 frames; the count is
  // capped at INT32_MAX.
  const int64_t cells = int64_t(cols_) * rows_;
  frameCount_ = static_cast<int32_t>(std::min<int64_t>(cells + 1, INT32_MAX));
  SetActive(false);
}

void FlatAnim::SetFrameTable(const float* table) {
  if (!table) {
    table_.reset();
    return;
  }
  table_ = std::make_unique<std::array<float, kTableEntries * 3>>();
  // Reads exactly 300 floats, so the caller's array must hold that many.
  std::copy(table, table + kTableEntries * 3, table_->begin());
}

void FlatAnim::SetFrame(int32_t i) {
  if (!frame_) return;
  i = std::max(i, 0);
  // Example: with 4 columns, frame 6 is column 2 of row 1.
  const int32_t column = i % cols_, row = i / cols_;
  float pa = rect_[0], pb = rect_[1], pc = third_;
  if (table_) {
    // Sheets of more than 100 cells keep using the last entry.
    const size_t e = static_cast<size_t>(std::min(i, kTableEntries - 1)) * 3;
    pa = (*table_)[e];
    pb = (*table_)[e + 1];
    pc = (*table_)[e + 2];
  }
  // Entries not written below keep their values from the frame's current local matrix.
  Matrix4 m = frame_->local;
  m(0, 0) = pa;
  m(0, 1) = rect_[2];
  // Example: with 4 columns, column 2 gives an offset of 0.5 and a cell width of 0.25.
  m(0, 2) = static_cast<float>(column) / static_cast<float>(cols_);
  m(0, 3) = 1.0f / static_cast<float>(cols_);
  m(1, 0) = pb;
  m(1, 1) = rect_[3];
  m(1, 2) = static_cast<float>(row) / static_cast<float>(rows_);
  m(1, 3) = 1.0f / static_cast<float>(rows_);
  m(2, 0) = pc;
  m(3, 0) = 0.0f;
  m(3, 1) = 0.0f;
  m(3, 3) = pc;
  frame_->SetMatrix(m.m);
}

void FlatAnim::OnFinished() {
  const std::string event = GetUserString(0);
  // Nothing is sent without a frame or when user string 0 is empty.
  if (frame_ && !event.empty()) anim::SendEvent(frame_->GetFullName(), event);
}

void FlatAnim::SetImpact(const Vec3& position, const Vec3& direction, const Vec3& normal) {
  if (!frame_) return;
  frame_->SetActive(true);
  frame_->SetPosition(position.x, position.y, position.z);
  accumulator = speed;
  const float zero = 0.0f;
  const float dir[3] = {direction.x, direction.y, direction.z};
  const float nor[3] = {normal.x, normal.y, normal.z};
  // Each value is written only when the frame already has that named data.
  if (frame_->GetNamedData("time")) frame_->SetNamedData("time", &zero, sizeof zero);
  if (frame_->GetNamedData("PickDirect")) frame_->SetNamedData("PickDirect", dir, sizeof dir);
  if (frame_->GetNamedData("PickNormal")) frame_->SetNamedData("PickNormal", nor, sizeof nor);
}

}  // namespace vodra
