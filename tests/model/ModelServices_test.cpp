/*
 * Checks that InstallModelServices fills the world's hook table with working callbacks: reading a
 * level file, saving a frame's edited geometry, building the scene's default box and making a
 * free-standing box model. The global WorldClasses is saved and cleared first, so only the install
 * can set the hooks. It is put back at the end, so later tests see the old table.
 */
#include <gtest/gtest.h>

#include "model/ErcFixture.h"
#include "model/MeshObject.h"
#include "model/ModelServices.h"
#include "scene/World.h"

namespace vodra {
namespace {

TEST(ModelServicesTest, WorldHooks) {
  SceneFixture s;
  // The default box checks below expect this texture and this effect to be found in the fixture.
  s.Touch("Images/default.dds");
  s.Touch("Fx/std_nolight.fx");
  WorldClasses saved = GetWorldClasses();
  GetWorldClasses() = WorldClasses{};
  InstallModelServices();
  WorldClasses& classes = GetWorldClasses();
  ASSERT_TRUE(classes.readLevelFile && classes.createDefaultBox && classes.boxModel && classes.saveFrameGeometry);

  ercw::ErcWriter w;
  w.Meshes({ercw::MakeGrid("terrain", 2, 2, 10, 0, 0)});
  ASSERT_TRUE(s.Save(w, "lvl.erc"));
  EXPECT_TRUE(classes.readLevelFile(&s.scene, s.Path("lvl.erc")));
  EXPECT_FALSE(classes.readLevelFile(&s.scene, s.Path("missing.erc")));
  Frame* terrain = s.Find("terrain");
  ASSERT_NE(terrain, nullptr);
  EXPECT_FALSE(classes.saveFrameGeometry(terrain));  // nothing edited
  // Only a mesh marked modified is saved, so this flag is what lets the second save succeed.
  terrain->GetModel()->AsMesh()->modified = true;
  EXPECT_TRUE(classes.saveFrameGeometry(terrain));

  classes.createDefaultBox(&s.scene);
  MeshObject* box = s.scene.GetDefaultBox() ? s.scene.GetDefaultBox()->AsMesh() : nullptr;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->vertices.Count(), 8);
  EXPECT_EQ(box->faces.Count(), 12);
  EXPECT_EQ(box->vertices[1].y, 30.0f);
  EXPECT_EQ(box->flags, MeshObject::kFlagPreset);
  EXPECT_EQ(box->GetEffectFile(), s.Path("Fx\\std_nolight.fx"));
  ASSERT_GE(box->faces[0].sortKey, 0);
  EXPECT_GE(s.scene.GetRenderState(box->faces[0].sortKey)->textures[0], 0);

  Model* test = classes.boxModel({-5, -5, 0}, {5, 5, 20});
  ASSERT_NE(test, nullptr);
  // A box from boxModel has no renderer mesh. The caller owns it, so it is deleted here.
  EXPECT_EQ(test->GetRendererMesh(), -1);
  Vec3 mn, mx;
  ASSERT_TRUE(test->AsMesh()->GetBoundBox(&mn, &mx));
  EXPECT_EQ(mx.z, 20.0f);
  delete test;
  GetWorldClasses() = saved;
}

}  // namespace
}  // namespace vodra
