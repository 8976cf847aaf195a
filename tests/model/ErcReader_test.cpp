/*
 * Tests the level loader against files that ErcWriter builds inside each SceneFixture's temporary
 * data directory, then checks the scene, the calls the FileRenderer recorded and the lines in the
 * game log. Table-driven cases cover chunk handling, texture lookup and extension fallbacks,
 * materials, cameras, key tracks, model references and templates, mesh records and their flag
 * bits, and lights. Robustness tests truncate a rich file at every byte and overwrite every count
 * field, requiring each load either to succeed or to fail with the scene counts unchanged. Further
 * tests cover SaveMeshGeometry, which writes edited vertex and normal blocks back into the source
 * file in place, and the geometry of the demo level.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "core/BinaryReader.h"
#include "ercwriter/DemoLevel.h"
#include "model/ErcFixture.h"
#include "model/KeyTrack.h"
#include "model/MeshObject.h"
#include "scene/Camera.h"

namespace vodra {
namespace {

using namespace ercw;

// Reads the log file from the working directory as one string; if the file cannot be opened the
// result is empty, so a find on it fails rather than throws.
std::string ReadLog() {
  std::ifstream in("game.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns null both for a null frame and for a frame that has no model, so callers can pass the
// result of Find straight in and assert on it.
MeshObject* MeshOf(Frame* f) { return f && f->GetModel() ? f->GetModel()->AsMesh() : nullptr; }

// Every material made here has the same name, so the loader can only tell them apart by id, which
// is what the texture and face references point at.
Material PlainMaterial(uint32_t id) {
  Material m;
  m.name = "mat";
  m.id = id;
  return m;
}

// ---------------------------------------------------------------------------
// The loader over generated files, one case per behaviour.

TEST(ErcReaderTest, LoaderCases) {
  // The build step writes the files and fills the writer; the check step runs after the fixture
  // has loaded it. No case overrides loads, so every case here expects the load to succeed.
  struct Case {
    const char* what;
    std::function<void(SceneFixture&, ErcWriter&)> build;
    std::function<void(SceneFixture&)> check;
    bool loads = true;
  };
  const Case cases[] = {
      {"empty file",
       [](SceneFixture&, ErcWriter&) {},
       [](SceneFixture& s) {
         // A file with no chunks at all still loads, adding no frames, cameras or textures.
         EXPECT_EQ(s.scene.GetRoot()->GetFirstChild(), nullptr);
         EXPECT_EQ(s.scene.CameraCount(), 0);
         EXPECT_EQ(s.scene.TextureCount(), 0);
       }},
      {"unknown chunk before a texture chunk",
       [](SceneFixture& s, ErcWriter& w) {
         s.Touch("Images/wall.dds");
         // A chunk with an id the reader does not know, version 3 and 20 filler bytes; it must be
         // skipped by its size, or the texture chunk after it would be misread.
         w.RawChunk(0x12345678, 3, std::vector<uint8_t>(20, 0xAB));
         // The level names wall.bmp, but only Images/wall.dds exists, so the texture is found
         // through the extension fallback.
         w.Textures({{"wall.bmp", 1}});
       },
       [](SceneFixture& s) {
         ASSERT_EQ(s.scene.TextureCount(), 1);
         EXPECT_NE(s.renderer.textures[0].find("wall.dds"), std::string::npos);
       }},
      {"two textures with one file name share one scene texture",
       [](SceneFixture& s, ErcWriter& w) {
         s.Touch("Images/a.dds");
         // a.tga and A.TGA differ only in case and both resolve to Images/a.dds, so one scene
         // texture serves both ids.
         w.Textures({{"a.tga", 1}, {"A.TGA", 2}});
         Material m1 = PlainMaterial(1), m2 = PlainMaterial(2);
         m1.textures[0] = 1;
         m2.textures[0] = 2;
         m2.transparency = 0.5f;
         w.Materials({m1, m2});
       },
       [](SceneFixture& s) {
         EXPECT_EQ(s.scene.TextureCount(), 1);
         // m2 has transparency 0.5 and m1 none, yet the test expects one shared render state
         // because both use the same texture.
         ASSERT_EQ(s.scene.RenderStateCount(), 1);  // same textures: one shared record
         EXPECT_EQ(s.scene.GetRenderState(0)->textures[0], 0);
       }},
      {"missing texture falls back to the default",
       [](SceneFixture& s, ErcWriter& w) {
         s.Touch("Images/default.dds");
         // nothere.png has no file under any probed extension, so the only file that exists is the
         // touched default.
         w.Textures({{"nothere.png", 1}});
       },
       [](SceneFixture& s) {
         // The four names are probed, not loaded: only the default reaches the
         // renderer, and the one error line names the name the level gives,
         // the names tried and what stands in.
         const std::vector<std::string> expected = {s.Path("Images\\default.dds")};
         EXPECT_EQ(s.renderer.attempts, expected);
         EXPECT_EQ(s.scene.TextureCount(), 1);
         const std::string log = ReadLog();
         EXPECT_NE(log.find("Unable to load texture: " + s.Path("Images\\nothere.bmp") +
                            " (the level names \"nothere.png\"; none of " + s.Path("Images\\nothere") +
                            ".dds, .jpg, .tga, .bmp is there or loads); " + s.Path("Images\\default.dds") +
                            " is drawn instead"),
                   std::string::npos)
             << log;
         // The probes that fail must not each write a separate load error; only the single summary
         // line is expected.
         EXPECT_EQ(log.find("Cannot load texture " + s.Path("Images\\nothere")), std::string::npos);
       }},
      {"transparency 0.995 gives opacity 0",
       [](SceneFixture&, ErcWriter& w) {
         Material a = PlainMaterial(1), b = PlainMaterial(2);
         // Opacity is 1 minus transparency with transparencies near 1 snapped to 0: 0.995 gives
         // value 0 and alpha 0, while b's 0.25 gives 0.75. The colour channels themselves are kept
         // as written.
         a.transparency = 0.995f;
         a.colour1 = {0.5f, 0.25f, 1.0f};
         b.transparency = 0.25f;
         w.Materials({a, b});
       },
       [](SceneFixture& s) {
         ASSERT_EQ(s.scene.RenderStateCount(), 2);
         EXPECT_EQ(s.scene.GetRenderState(0)->value, 0.0f);
         EXPECT_EQ(s.scene.GetRenderState(0)->colours[0][3], 0.0f);
         EXPECT_EQ(s.scene.GetRenderState(0)->colours[0][1], 0.25f);
         EXPECT_FLOAT_EQ(s.scene.GetRenderState(1)->value, 0.75f);
       }},
      {"a camera named MAIN becomes current, one named Main does not",
       [](SceneFixture& s, ErcWriter& w) {
         // The screen size must be set before the load because the camera's field of view is
         // scaled by height over width when it is read: 1.2 * 600 / 800 = 0.9.
         s.renderer.screenWidth = 800;
         s.renderer.screenHeight = 600;
         ercw::Camera a, b, c;
         // CAM_MAIN holds MAIN in capitals and becomes current; Main and side do not, so the match
         // on that word is case-sensitive.
         a.name = "CAM_MAIN";
         a.fov = 1.2f;
         a.transform.position = {10, 20, 30};
         b.name = "Main";
         c.name = "side";
         w.Cameras({a, b, c});
       },
       [](SceneFixture& s) {
         EXPECT_EQ(s.scene.CameraCount(), 3);
         ASSERT_NE(s.scene.GetCurrentCamera(), nullptr);
         EXPECT_STREQ(s.scene.GetCurrentCamera()->GetFullName(), "CAM_MAIN");
         ASSERT_NE(s.Find("Main"), nullptr);  // each camera has its frame
         // The field of view is scaled by height / width; the camera stands on its frame.
         EXPECT_FLOAT_EQ(s.scene.GetCurrentCamera()->fieldOfView, 1.2f * 600.0f / 800.0f);
         EXPECT_EQ(s.scene.GetCurrentCamera()->GetPosition().y, 20.0f);
       }},
      {"cameras beyond the table of 10",
       [](SceneFixture&, ErcWriter& w) {
         // Twelve cameras are written; the scene's camera table keeps only ten, and the load still
         // succeeds.
         std::vector<ercw::Camera> cams(12);
         for (size_t i = 0; i < cams.size(); ++i) cams[i].name = "cam" + std::to_string(i);
         w.Cameras(cams);
       },
       [](SceneFixture& s) { EXPECT_EQ(s.scene.CameraCount(), 10); }},
      {"tracks before their frames-per-track chunk have no keys",
       [](SceneFixture&, ErcWriter& w) {
         // This track comes before any frames-per-track chunk, so it is read with zero frames and
         // gets no keys even though it declares 3 floats per key.
         w.Tracks({{"early", 3, {}}});
         // Two frames per track from here on, so each following track carries two keys.
         w.FramesPerTrack(2, true);
         // The float count per key picks the layout: 3 is position only, 7 is position plus
         // rotation, 10 adds scale. For late, key 2 is 4, 5, 6 then 0, 0, 1, 0, giving
         // positions[1].x = 4 and rotations[1].z = 1; full's 10 floats per key give two scales.
         // Layouts of 5 or 2000 floats are skipped whole, which the after track checks by still
         // reading 9 as its second x.
         w.Tracks({{"late", 7, {1, 2, 3, 0, 0, 0, 1, 4, 5, 6, 0, 0, 1, 0}}, {"full", 10, std::vector<float>(20, 1.0f)},
                   {"odd", 5, std::vector<float>(10, 0.0f)}, {"wide", 2000, std::vector<float>(4000, 0.0f)},
                   {"after", 3, {1, 1, 1, 9, 8, 7}}});
       },
       [](SceneFixture& s) {
         auto* early = dynamic_cast<KeyTrack*>(s.scene.FindTrack("early"));
         auto* late = dynamic_cast<KeyTrack*>(s.scene.FindTrack("late"));
         auto* full = dynamic_cast<KeyTrack*>(s.scene.FindTrack("full"));
         auto* odd = dynamic_cast<KeyTrack*>(s.scene.FindTrack("odd"));
         ASSERT_TRUE(early && late && full && odd);
         EXPECT_EQ(early->frameCount, 0u);
         EXPECT_TRUE(early->positions.empty());
         ASSERT_EQ(late->positions.size(), 2u);
         EXPECT_EQ(late->positions[1].x, 4.0f);
         ASSERT_EQ(late->rotations.size(), 2u);
         EXPECT_EQ(late->rotations[1].z, 1.0f);
         EXPECT_TRUE(late->scales.empty());
         EXPECT_EQ(full->scales.size(), 2u);
         EXPECT_TRUE(odd->positions.empty());  // 5 floats per key: consumed, not kept
         // Wide keys are consumed too, and the next track is read in step.
         auto* wide = dynamic_cast<KeyTrack*>(s.scene.FindTrack("wide"));
         auto* after = dynamic_cast<KeyTrack*>(s.scene.FindTrack("after"));
         ASSERT_TRUE(wide && after);
         EXPECT_TRUE(wide->positions.empty());
         ASSERT_EQ(after->positions.size(), 2u);
         EXPECT_EQ(after->positions[1].x, 9.0f);
       }},
      {"a frames-per-track chunk is read by its size",
       [](SceneFixture&, ErcWriter& w) {
         // A hand-made frames-per-track chunk, version 1, whose 8-byte body holds the count 2 in
         // its first four bytes and four filler bytes after it; the reader must move on by the
         // chunk size, not by the 4 bytes it uses.
         w.RawChunk(kChunkFramesPerTrack, 1, {2, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE});  // size 8
         w.Tracks({{"next", 3, {1, 1, 1, 9, 8, 7}}});
       },
       [](SceneFixture& s) {
         auto* next = dynamic_cast<KeyTrack*>(s.scene.FindTrack("next"));
         ASSERT_NE(next, nullptr);
         ASSERT_EQ(next->positions.size(), 2u);
         EXPECT_EQ(next->positions[1].x, 9.0f);
       }},
      {"a model referenced twice loads once",
       [](SceneFixture& s, ErcWriter& w) {
         ErcWriter model;
         model.Materials({PlainMaterial(0)});
         model.Meshes({MakeBox("t~crate~box", 10, 0)});
         // The model file sits under Models/Common with the class part of the referencing names as
         // its file name; both references below point at it.
         model.Save(s.Path("Models/Common/crate.erc"));
         MeshNode a, b;
         // c1 is placed at x 100 so the test can check that the reference keeps its own transform
         // while it shares the template's model.
         a.name = "m~crate~c1";
         a.transform.position = {100, 0, 0};
         b.name = "m~crate~c2";
         w.Meshes({a, b});
       },
       [](SceneFixture& s) {
         std::vector<Frame*> crates;
         s.scene.GetRoot()->CollectByType("crate", &crates);
         int templates = 0;
         // Only frames flagged 't' are templates; exactly one is expected even though two frames
         // reference the model, and CreateMesh runs once.
         for (Frame* f : crates) templates += f->FlagsHold('t') ? 1 : 0;
         EXPECT_EQ(templates, 1);
         EXPECT_EQ(s.renderer.Count("CreateMesh"), 1);
         Frame* c1 = s.Find("m~crate~c1");
         Frame* c2 = s.Find("m~crate~c2");
         ASSERT_TRUE(c1 && c2);
         EXPECT_NE(MeshOf(c1), nullptr);
         EXPECT_EQ(c1->GetModel(), c2->GetModel());
         EXPECT_FLOAT_EQ(c1->local(3, 0), 100.0f);
         EXPECT_TRUE(c1->IsActive());
       }},
      {"a missing texture named by the level and by its model is reported once",
       [](SceneFixture& s, ErcWriter& w) {
         s.Touch("Images/default.dds");
         ErcWriter model;
         // gone.bmp and GONE.tga share a base name, and the level names gone.bmp too, so three
         // lookups fail for the same texture.
         model.Textures({{"gone.bmp", 1}, {"GONE.tga", 2}});
         model.Meshes({MakeBox("t~crate~box", 10, 0)});
         model.Save(s.Path("Models/Common/crate.erc"));
         w.Textures({{"gone.bmp", 1}});
         MeshNode a;
         a.name = "m~crate~c1";
         w.Meshes({a});
       },
       [](SceneFixture& s) {
         const std::string log = ReadLog();
         const std::string line = "Unable to load texture: " + s.Path("Images\\gone.bmp");
         size_t count = 0;
         // Counts every occurrence of the error line. The line holds the fixture's own temporary
         // directory, which keeps lines written by other fixtures into the same log out of the
         // count.
         for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
         EXPECT_EQ(count, 1u) << log;
       }},
      {"the model directory is searched before Models\\Common",
       [](SceneFixture& s, ErcWriter& w) {
         // The fixture resets the configuration on construction and destruction, so this directory
         // setting lasts only for this case.
         GetConfig().modelDir = "Mine\\";
         ErcWriter mine, common;
         mine.Meshes({MakeBox("t~barrel~mine", 10, 0)});
         common.Meshes({MakeBox("t~barrel~common", 10, 0)});
         mine.Save(s.Path("Mine/barrel.erc"));
         common.Save(s.Path("Models/Common/barrel.erc"));
         MeshNode a;
         a.name = "m~barrel~b";
         w.Meshes({a});
       },
       [](SceneFixture& s) {
         EXPECT_NE(s.Find("t~barrel~mine"), nullptr);
         EXPECT_EQ(s.Find("t~barrel~common"), nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh fixture, with a new temporary directory, a reset configuration and an
    // empty scene, so files and settings from one case cannot leak into the next.
    SceneFixture s;
    ErcWriter w;
    c.build(s, w);
    // Saves the writer's bytes as level.erc and loads them before the check runs.
    EXPECT_EQ(s.Load(w), c.loads);
    c.check(s);
  }
}

TEST(ErcReaderTest, ChunkPastTheEndFails) {
  SceneFixture s;
  ErcWriter w;
  w.Materials({PlainMaterial(1)});
  // The writer's bytes are copied so a damaged chunk can be appended after the valid material
  // chunk.
  std::vector<uint8_t> bytes = w.bytes();
  BinaryWriter tail;
  tail.WriteU32(0x12345678);
  tail.WriteU32(0);
  // The chunk header is an id, a second word, then the body size; a size of 1000 with only 4 bytes
  // left must make the whole load fail.
  tail.WriteU32(1000);  // 1000 bytes announced, 4 present
  tail.WriteU32(0);
  bytes.insert(bytes.end(), tail.bytes().begin(), tail.bytes().end());
  ASSERT_TRUE(WriteBytesFile(s.Path("bad.erc"), bytes));
  ErcReader reader(&s.scene);
  EXPECT_FALSE(reader.Load(s.Path("bad.erc").c_str(), false, false));
}

TEST(ErcReaderTest, APartialChunkHeaderEndsTheFile) {
  SceneFixture s;
  ErcWriter w;
  w.Materials({PlainMaterial(1)});
  // Appends 1 to 11 bytes, always fewer than the 12-byte chunk header. Such a tail is treated as
  // the end of the file: the load succeeds and the material before it is kept.
  for (size_t extra = 1; extra < 12; ++extra) {
    std::vector<uint8_t> bytes = w.bytes();
    bytes.insert(bytes.end(), extra, 0xFF);
    ASSERT_TRUE(WriteBytesFile(s.Path("tail.erc"), bytes));
    ErcReader reader(&s.scene);
    // The same scene is reused across iterations, so each successful load adds one render state on
    // top of what the earlier ones left.
    const int32_t before = s.scene.RenderStateCount();
    EXPECT_TRUE(reader.Load(s.Path("tail.erc").c_str(), false, false)) << extra << " bytes";
    EXPECT_EQ(s.scene.RenderStateCount(), before + 1) << extra << " bytes";
  }
}

TEST(ErcReaderTest, OverlongFieldsAreConsumedInStep) {
  // Each field is longer than the reader keeps: it is consumed whole, kept
  // bounded (or ignored), and the fields after it are read in step.
  SceneFixture s;
  s.Touch("Images/second.dds");
  // 18 characters of a valid property plus 600 filler characters, 618 bytes in all; the text is
  // not applied and the log reports its length.
  const std::string longText = "draw_distance=77\r\n" + std::string(600, 'x');
  const std::string longName = "f~prop~" + std::string(300, 'n');
  ErcWriter w;
  // A 304-character texture name comes before second.tga; if it were not consumed whole, id 2
  // would not map to Images/second.dds.
  w.Textures({{std::string(300, 'a') + ".tga", 1}, {"second.tga", 2}});
  Material m = PlainMaterial(0);
  // The 1000-character material name must be skipped whole so that the texture reference read
  // after it still lands on id 2.
  m.name = std::string(1000, 'm');
  m.textures[0] = 2;
  w.Materials({m});
  MeshNode node = MakeBox(longName, 10, 0);
  node.properties = longText;
  // A normal mesh after the overlong one shows that reading stays in step with the file.
  MeshNode next = MakeBox("f~prop~next", 10, 0);
  w.Meshes({node, next});
  ercw::Light l;
  l.name = std::string(100, 'l');
  l.properties = longText;
  l.colour = {0.5f, 0.25f, 0.125f};
  // paramA is expected to become the light's outer radius, 42.
  l.paramA = 42;
  w.Lights({l});
  ASSERT_TRUE(s.Load(w));

  ASSERT_EQ(s.scene.RenderStateCount(), 1);
  EXPECT_EQ(s.scene.GetRenderState(0)->textures[0], s.scene.FindTexture(s.Path("Images\\second.dds").c_str()));
  // The name is kept bounded (the scene keeps at most kFullNameMax characters).
  Frame* f = s.Find(longName.substr(0, SceneObject::kFullNameMax).c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->drawDistance, -1.0f);  // the overlong text is not applied
  ASSERT_NE(MeshOf(f), nullptr);
  EXPECT_EQ(MeshOf(f)->faces.Count(), 12);
  EXPECT_NE(MeshOf(s.Find("f~prop~next")), nullptr);
  ASSERT_EQ(s.scene.LightCount(), 1);
  // The 100-character light name is kept as its first 79 characters, so the light is looked up by
  // that prefix.
  const LightRec* light = s.scene.FindLight(std::string(79, 'l').c_str());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->colour1[2], 0.125f);
  EXPECT_EQ(light->outerRadius, 42.0f);
  // The ignored text is reported.
  EXPECT_NE(ReadLog().find("is " + std::to_string(longText.size()) + " bytes long"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Names that get no renderer mesh.

TEST(ErcReaderTest, NamesWithoutRendererMesh) {
  struct Case {
    const char* name;
    bool mesh;
  };
  // Per these cases, no renderer mesh is made for the flags s, h or i, for the trigger class in
  // any case, or for a name containing collider- followed by anything; collider_1, box-2 and names
  // without tildes still get one.
  const Case cases[] = {
      {"f~prop~a", true},         {"s~prop~a", false},        {"h~prop~a", false},
      {"i~prop~a", false},        {"fi~prop~a", true},        {"f~trigger~a", false},
      {"f~TRIGGER~a", false},     {"f~prop~collider-1", false}, {"f~prop~collider-x", false},
      {"f~prop~collider_1", true}, {"f~prop~box-2", true},     {"plain", true},
  };
  for (const Case& c : cases) {
    SceneFixture s;
    ErcWriter w;
    w.Materials({PlainMaterial(0)});
    w.Meshes({MakeBox(c.name, 10, 0)});
    ASSERT_TRUE(s.Load(w)) << c.name;
    Frame* f = s.Find(c.name);
    ASSERT_NE(MeshOf(f), nullptr) << c.name;
    EXPECT_EQ(MeshOf(f)->GetRendererMesh() >= 0, c.mesh) << c.name;
    // The standalone GetsRendererMesh decision must agree with what the loader actually did for
    // each name.
    EXPECT_EQ(GetsRendererMesh(f->GetFullName(), f->GetFlagsPart(), f->GetClassPart()), c.mesh) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Mesh records: fields, bones, deformable meshes, flags.

TEST(ErcReaderTest, MeshRecordFields) {
  SceneFixture s;
  ErcWriter w;
  w.Materials({PlainMaterial(0)});
  MeshNode quad = MakeGrid("f~prop~quad", 1, 1, 10, 0, 0);
  // The id is expected to come back as the frame's tag.
  quad.id = 77;
  quad.texCoords = {{0.25f, 0.75f}, {0, 0}, {0, 0}, {0, 0}};
  // Properties are lines ended by CR LF; draw_distance is applied and the unknown foo is ignored.
  quad.properties = "draw_distance=500\r\nfoo=bar\r\n";
  MeshNode hidden = MakeGrid("hidden", 1, 1, 10, 0, 0);
  hidden.visibility = 1;
  MeshNode root;
  root.kind = kNodeBone;
  root.name = "bone~root";
  // The bind matrix is written with the translation in elements 12 to 14; the loader reads it into
  // row 3 of the initial matrix, so initial(3, 0) is 7 and initial(3, 2) is 9.
  root.bind = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};  // translation (7, 8, 9)
  MeshNode child = root;
  child.name = "bone~child";
  // The parent is named in capitals while the bone is written in lower case; the child must still
  // be attached under bone~root.
  child.parent = "BONE~ROOT";  // parents are found without regard to case
  MeshNode skin = MakeBox("d~skin~body", 10, 0);
  skin.kind = kNodeDeformable;
  skin.shadowFaces = {{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}};
  skin.deformPositions = {{1, 2, 3}};
  skin.deformRecords = {{1, 2, 3, 4, 5, 6, 7, 8}};
  skin.deformReferences = {4, 5};
  skin.deformGroups = {{1, 2}, {3}};
  skin.skin = std::vector<ercw::SkinRecord>(8);
  // Bone index 300 is beyond the palette and is expected to be clamped to kMaxBoneNumber.
  skin.skin[0].bones[0] = 300;  // beyond the palette: clamped
  skin.boneIds = {10, 11};
  skin.boneGroups = {{0, 1}};
  MeshNode user;
  user.kind = kNodeBone;
  user.name = "bone~user";
  // A bone with no faces that follows the deformable mesh; the test expects it to share that
  // mesh's model.
  user.parent = "bone~child";
  w.Meshes({quad, hidden, root, child, skin, user});
  ASSERT_TRUE(s.Load(w));

  Frame* q = s.Find("f~prop~quad");
  ASSERT_NE(MeshOf(q), nullptr);
  MeshObject* m = MeshOf(q);
  EXPECT_EQ(q->tag, 77u);
  EXPECT_EQ(m->texCoords[0].u, 0.25f);
  // v comes back negated: 0.75 in the file reads as -0.75.
  EXPECT_EQ(m->texCoords[0].v, -0.75f);  // v negated
  EXPECT_EQ(q->drawDistance, 500.0f);
  EXPECT_EQ(q->matrices.Count(), 1);
  // Only the bits under the mask 0x38 are compared, so other mesh flags do not affect the result;
  // with no light map and no slot-1 texture the mesh is lit.
  EXPECT_EQ(m->flags & 0x38u, MeshObject::kFlagLit);
  EXPECT_EQ(m->GetSourceFile(), s.Path("level.erc"));

  Frame* h = s.Find("hidden");
  EXPECT_FALSE(h->IsActive());
  EXPECT_TRUE(h->IsHidden());

  Frame* r = s.Find("bone~root");
  Frame* c = s.Find("bone~child");
  ASSERT_TRUE(r && c);
  EXPECT_EQ(r->flags & Frame::kFlagSkinned, Frame::kFlagSkinned);
  // A bone at the top of a skeleton gets 200 matrices; a bone under another bone gets none.
  EXPECT_EQ(r->matrices.Count(), 200);  // skeleton root
  EXPECT_EQ(c->matrices.Count(), 0);    // bone under a bone
  EXPECT_EQ(c->GetParent(), r);
  EXPECT_EQ(r->initial(3, 0), 7.0f);  // stored transposed, read back into the last row
  EXPECT_EQ(r->initial(3, 2), 9.0f);

  Frame* body = s.Find("d~skin~body");
  MeshObject* bm = MeshOf(body);
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(body->flags & Frame::kFlagMarker2, Frame::kFlagMarker2);
  EXPECT_FALSE(body->IsActive());
  ASSERT_EQ(bm->shadowFaces.Count(), 1);
  EXPECT_EQ(bm->shadowFaces[0].tex[0], 3u);  // words 11, 13, 15
  EXPECT_EQ(bm->shadowFaces[0].tex[1], 6u);  // words 12, 14, 16
  EXPECT_EQ(bm->deformPositions.Count(), 1);
  EXPECT_EQ(bm->deformReferences.Count(), 2);
  // Each group stores its length and then its values: {1, 2} gives 3 entries and {3} gives 2,
  // making 5. boneGroups {0, 1} gives 3 the same way.
  EXPECT_EQ(bm->deformGroups.Count(), 5);  // every n and every value
  EXPECT_EQ(bm->boneIds.Count(), 2);
  EXPECT_EQ(bm->boneGroups.Count(), 3);
  EXPECT_EQ(bm->skinRecords[0].bones[0], MeshObject::kMaxBoneNumber);
  // Faces of a skinned mesh keep their file order, so no sort key is set.
  EXPECT_EQ(bm->faces[0].sortKey, 0);  // skinned: file order kept
  // A bone without faces after a deformable mesh shares it.
  EXPECT_EQ(s.Find("bone~user")->GetModel(), bm);
}

TEST(ErcReaderTest, ActivityAndCollisionMeshes) {
  struct Source : CollisionMeshSource {
    // The returned pointer is only compared against null in this test, so any non-null value shows
    // that a collision mesh was asked for.
    CollisionMesh* GetMesh(MeshObject*) override { return reinterpret_cast<CollisionMesh*>(this); }
  } source;
  struct Case {
    const char* what;
    bool fromScript, buildCollision;
    const char* properties;  // of node "f~prop~a"
    bool aActive, bActive, collision;
  };
  // Collision is built only when the load asks for it; a load from a script leaves every node
  // inactive; hidden=1 deactivates just the node that carries it.
  const Case cases[] = {
      {"level load", false, true, "", true, true, true},
      {"from a script: every node starts inactive", true, false, "", false, false, false},
      {"the hidden property", false, false, "hidden=1\r\n", false, true, false},
  };
  // The collision source is global; it is set before the loop and cleared after it so that later
  // tests see none.
  SetCollisionMeshSource(&source);
  for (const Case& c : cases) {
    SceneFixture s;
    ErcWriter w;
    w.Materials({PlainMaterial(0)});
    MeshNode a = MakeBox("f~prop~a", 10, 0);
    a.properties = c.properties;
    MeshNode b = MakeBox("f~prop~b", 10, 0);
    w.Meshes({a, b});
    ASSERT_TRUE(s.Load(w, "level.erc", c.fromScript, c.buildCollision)) << c.what;
    EXPECT_EQ(s.Find("f~prop~a")->IsActive(), c.aActive) << c.what;
    EXPECT_EQ(s.Find("f~prop~b")->IsActive(), c.bActive) << c.what;
    EXPECT_EQ(MeshOf(s.Find("f~prop~a"))->GetCollisionMesh() != nullptr, c.collision) << c.what;
  }
  SetCollisionMeshSource(nullptr);
}

TEST(ErcReaderTest, MeshFlagBits) {
  struct Case {
    const char* what;
    bool slot1Texture;
    const char* properties;
    bool lightMapFile;
    uint32_t materialOfFirstFace;
    uint32_t flags;
  };
  // Bump mapping from a slot-1 texture takes precedence over a light map; either the light_map
  // property or an existing light-map file makes the mesh light-mapped; otherwise it is lit.
  // Material 9 does not exist, so the first face has no material and no lighting bit is set.
  const Case cases[] = {
      {"slot-1 texture", true, "", false, 0, MeshObject::kFlagBump},
      {"slot-1 texture and light_map property", true, "light_map=1", false, 0, MeshObject::kFlagBump},
      {"light_map property without a light-map file", false, "light_map=1", false, 0, MeshObject::kFlagLightMapped},
      {"light-map file", false, "", true, 0, MeshObject::kFlagLightMapped},
      {"nothing: lit", false, "", false, 0, MeshObject::kFlagLit},
      {"first face without material", false, "", false, 9, 0},
  };
  for (const Case& c : cases) {
    SceneFixture s;
    s.Touch("Images/t.dds");
    // The node always names lm.tga, but Images/lm.dds exists only in the light-map-file case.
    if (c.lightMapFile) s.Touch("Images/lm.dds");
    ErcWriter w;
    w.Textures({{"t.dds", 1}});
    Material m = PlainMaterial(0);
    if (c.slot1Texture) m.textures[1] = 1;
    w.Materials({m});
    MeshNode node = MakeBox("f~prop~p", 10, c.materialOfFirstFace);
    node.properties = c.properties;
    node.lightMap = "lm.tga";
    w.Meshes({node});
    ASSERT_TRUE(s.Load(w)) << c.what;
    EXPECT_EQ(MeshOf(s.Find("f~prop~p"))->flags & 0x38u, c.flags) << c.what;
  }
}

TEST(ErcReaderTest, TextureExtensionFallbacks) {
  // Each case puts the texture under the listed extensions; the first in
  // the order .dds, .jpg, .tga, .bmp wins, and only it reaches the renderer.
  struct Case {
    std::vector<const char*> present;
    const char* chosen;
  };
  const Case cases[] = {
      {{".dds", ".jpg", ".tga", ".bmp"}, ".dds"},
      {{".jpg", ".tga", ".bmp"}, ".jpg"},
      {{".tga", ".bmp"}, ".tga"},
      {{".bmp"}, ".bmp"},
  };
  for (const Case& c : cases) {
    SceneFixture s;
    // Only existence is probed; the one path in attempts shows that lower-priority files are never
    // handed to the renderer.
    for (const char* ext : c.present) s.Touch(std::string("Images/rock") + ext);
    ErcWriter w;
    w.Textures({{"rock.png", 1}});
    ASSERT_TRUE(s.Load(w)) << c.chosen;
    const std::vector<std::string> expected = {s.Path(std::string("Images\\rock") + c.chosen)};
    EXPECT_EQ(s.renderer.attempts, expected) << c.chosen;
  }
}

TEST(ErcReaderTest, LightMapSearchOrder) {
  // The eight places, in order. Case k puts a file at place k and at every
  // later place: place k must win, and only its file reaches the renderer.
  const char* places[] = {
      "Images/light_maps/lvl/lm.dds",     "Images/light_maps/lvl/lm.png",
      "Images/light_maps/lvl/f~barrel~b1_lightmap.dds", "Images/light_maps/lvl/f~barrel~b1_lightmap.png",
      "Images/lm.dds",                    "Images/lm.png",
      "Images/barrel_lightmap.dds",       "Images/barrel_lightmap.png",
  };
  // found counts from 0 to 8; at 8 no place holds a file, so the mesh gets no light map and the
  // renderer is never asked.
  for (int found = 0; found <= 8; ++found) {
    SceneFixture s;
    for (int k = found; k < 8; ++k) s.Touch(places[k]);
    ErcWriter w;
    MeshNode node = MakeGrid("f~barrel~b1", 1, 1, 1, 0, 0);
    node.lightMap = "lm.tga";
    w.Meshes({node});
    ASSERT_TRUE(s.Save(w));
    ErcReader reader(&s.scene);
    // The level name gives the light_maps/lvl folder that the first four places use.
    reader.SetLevelName("lvl.erc");
    ASSERT_TRUE(reader.Load(s.Path("level.erc").c_str(), false, false));
    Frame* f = s.Find("f~barrel~b1");
    // No missing candidate was reported as a failed load.
    EXPECT_EQ(ReadLog().find("Cannot load texture " + s.dir.path), std::string::npos) << found;
    if (found == 8) {
      EXPECT_EQ(f->lightMap, -1);
      EXPECT_TRUE(s.renderer.attempts.empty());
      continue;
    }
    // The reader builds paths with backslashes, so the expected path is converted before being
    // compared.
    std::string relative = places[found];
    for (char& ch : relative) {
      if (ch == '/') ch = '\\';
    }
    ASSERT_EQ(s.renderer.attempts.size(), 1u) << found;
    EXPECT_EQ(s.renderer.attempts[0], s.dir.path + relative) << found;
    ASSERT_NE(s.scene.GetTexture(f->lightMap), nullptr) << found;
    EXPECT_EQ(s.scene.GetTexture(f->lightMap)->fileName, s.dir.path + relative) << found;
  }
}

// ---------------------------------------------------------------------------
// Lights, model templates and references.

TEST(ErcReaderTest, LightsAndTemplates) {
  SceneFixture s;
  ErcWriter w;
  MeshNode lamp;
  lamp.name = "lamp_post";
  w.Meshes({lamp});
  ercw::Light a, b;
  a.name = "sun";
  a.colour = {1, 0.5f, 0.25f};
  a.paramA = 300;
  a.paramB = 100;
  // The quaternion (1, 0, 0, 0) is a half turn about X; the test expects the resulting direction
  // to have z near 1.
  a.transform.rotation = {1, 0, 0, 0};  // half turn about X: pointing up
  b.name = "bulb";
  b.type = kLightSecondType;
  // Written in capitals, the parent must still match the mesh lamp_post; the light's owner frame
  // is then a child of it.
  b.parent = "LAMP_POST";
  w.Lights({a, b});
  ASSERT_TRUE(s.Load(w));
  ASSERT_EQ(s.scene.LightCount(), 2);
  const LightRec* sun = s.scene.FindLight("sun");
  const LightRec* bulb = s.scene.FindLight("bulb");
  ASSERT_TRUE(sun && bulb);
  EXPECT_EQ(sun->type, 0u);
  EXPECT_EQ(bulb->type, 1u);
  EXPECT_NEAR(sun->direction.z, 1.0f, 1e-5f);
  EXPECT_EQ(sun->colour1[1], 0.5f);
  EXPECT_EQ(sun->colour2[2], 0.25f);
  EXPECT_EQ(sun->colour3[0], 0.25f);
  // paramA gives both the value and the outer radius, 300, and paramB gives the inner radius, 100.
  EXPECT_EQ(sun->value, 300.0f);
  EXPECT_EQ(sun->innerRadius, 100.0f);
  EXPECT_EQ(sun->outerRadius, 300.0f);
  ASSERT_NE(bulb->owner, nullptr);
  EXPECT_EQ(bulb->owner->GetParent(), s.Find("lamp_post"));

  // A model file's lights are not added to the scene.
  ErcWriter model;
  model.Meshes({MakeBox("t~lamp~l", 4, 0)});
  model.Lights({a});
  model.Save(s.Path("Models/Common/lamp.erc"));
  ErcWriter level;
  MeshNode ref;
  ref.name = "s~lamp~x";
  level.Meshes({ref});
  // The second load goes into the same scene, so the two lights from the first load are still
  // there; the model's own light must not raise the count.
  ASSERT_TRUE(s.Load(level, "level2.erc"));
  EXPECT_EQ(s.scene.LightCount(), 2);
  Frame* x = s.Find("s~lamp~x");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(x->GetFirstChild(), nullptr);  // 's': the template is cloned into a new child
  EXPECT_NE(x->GetFirstChild()->GetModel(), nullptr);
  // The template itself hangs under the scene's root, inactive; its clone is active.
  Frame* templ = nullptr;
  // Only the root's direct children are scanned, which confirms that the template hangs directly
  // under the root.
  for (Frame* f = s.scene.GetRoot()->GetFirstChild(); f; f = f->GetNextSibling()) {
    if (std::strcmp(f->GetFullName(), "t~lamp~l") == 0) templ = f;
  }
  ASSERT_NE(templ, nullptr);
  EXPECT_FALSE(templ->IsActive());
  EXPECT_TRUE(x->GetFirstChild()->IsActive());
}

TEST(ErcReaderTest, ReferencesThatNeverEndAreRefused) {
  SceneFixture s;
  ErcWriter self, a, b;
  MeshNode selfRef = MakeBox("t~loop~me", 4, 0);
  MeshNode refNode;
  refNode.name = "m~loop~again";
  // loop.erc references its own class, and ping.erc and pong.erc reference each other; both chains
  // would never end if followed.
  self.Meshes({refNode, selfRef});
  self.Save(s.Path("Models/Common/loop.erc"));
  refNode.name = "m~pong~x";
  a.Meshes({refNode});
  a.Save(s.Path("Models/Common/ping.erc"));
  refNode.name = "m~ping~x";
  b.Meshes({refNode});
  b.Save(s.Path("Models/Common/pong.erc"));

  ErcWriter level;
  MeshNode l1, l2;
  l1.name = "m~loop~one";
  l2.name = "m~ping~two";
  level.Meshes({l1, l2});
  // The load must finish; the references that cannot be resolved stay as plain frames and a
  // message is logged.
  EXPECT_TRUE(s.Load(level));  // finishes; the endless references are plain nodes
  EXPECT_NE(s.Find("m~loop~one"), nullptr);
  EXPECT_NE(s.Find("m~ping~two"), nullptr);
  EXPECT_NE(ReadLog().find("refers to itself"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Robustness: every truncation and every corrupted count loads or fails
// cleanly, and a failed load leaves the scene as it was.

ErcWriter RichFile() {
  // A file meant to carry every kind of count and length field the writer records: an unknown
  // chunk, frame settings, textures (one with an empty name), materials, a bone, a deformable
  // mesh, a prop with shadow and collision data, an empty node, a light, a camera and tracks.
  ErcWriter w;
  w.RawChunk(0x12345678, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  w.FramesPerTrack(2, true);
  w.Textures({{"wall.tga", 5}, {"", 9}});
  Material m = PlainMaterial(2);
  m.textures[0] = 5;
  m.textures[1] = 7;
  w.Materials({m, PlainMaterial(3)});
  MeshNode root;
  root.kind = kNodeBone;
  root.id = 10;
  root.name = "bone~root";
  root.properties = "x=1";
  MeshNode skin = MakeBox("d~skin~body", 10, 2);
  skin.kind = kNodeDeformable;
  skin.lightMap = "lm.tga";
  skin.shadowFaces = {{{0, 1, 2}, {3, 4, 5}, {6, 7, 0}}, {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}}};
  skin.deformPositions = {{1, 2, 3}, {4, 5, 6}};
  skin.deformRecords = {{1, 2, 3, 4, 5, 6, 7, 8}};
  skin.deformReferences = {4, 5};
  skin.deformGroups = {{1, 2}, {3}};
  skin.skin = std::vector<ercw::SkinRecord>(8);
  skin.boneIds = {10};
  skin.boneGroups = {{0}, {0, 1}};
  MeshNode prop = MakeBox("f~prop~box", 20, 3);
  prop.parent = "bone~root";
  prop.properties = "fx_name=custom\r\nfxp_tint=1,2,3;\r\n";
  prop.shadowFaces = {{{0, 1, 2}, {1, 1, 1}, {}}};
  prop.collisionVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  prop.collisionFaces = {{0, 1, 2}};
  MeshNode empty;
  empty.name = "empty";
  empty.parent = "f~prop~box";
  w.Meshes({root, skin, prop, empty});
  ercw::Light l;
  l.name = "lamp";
  l.parent = "empty";
  l.properties = "light_obj1=f~prop~box";
  w.Lights({l});
  ercw::Camera c;
  c.name = "main_cam";
  c.parent = "empty";
  w.Cameras({c});
  w.Tracks({{"bone~root", 3, {1, 2, 3, 4, 5, 6}}, {"body", 10, std::vector<float>(20, 0.5f)}});
  return w;
}

struct SceneCounts {
  size_t frames;
  int32_t cameras, lights, tracks;
  vodra::Camera* current;
  // The defaulted comparison checks every member, including the current camera pointer, so a
  // failed load that switched cameras would be caught.
  bool operator==(const SceneCounts&) const = default;
};

SceneCounts Counts(Scene& scene) {
  return {scene.Frames().size(), scene.CameraCount(), scene.LightCount(), scene.TrackCount(),
          scene.GetCurrentCamera()};
}

TEST(ErcReaderTest, RichFileLoads) {
  SceneFixture s;
  s.Touch("Images/wall.dds");
  // The rich file must load completely before its truncated and corrupted forms can be judged
  // against it.
  ASSERT_TRUE(s.Load(RichFile()));
  EXPECT_EQ(s.scene.CameraCount(), 1);
  EXPECT_EQ(s.scene.LightCount(), 1);
  EXPECT_EQ(s.scene.TrackCount(), 2);
  EXPECT_NE(MeshOf(s.Find("f~prop~box")), nullptr);
  EXPECT_EQ(MeshOf(s.Find("f~prop~box"))->collisionFaces.Count(), 1);
  EXPECT_EQ(MeshOf(s.Find("f~prop~box"))->shadowFaces.Count(), 1);
}

TEST(ErcReaderTest, FailedLoadLeavesTheSceneAsBefore) {
  SceneFixture s;
  s.Touch("Images/wall.dds");
  ASSERT_TRUE(s.Load(RichFile(), "first.erc"));
  const SceneCounts before = Counts(s.scene);
  // Lights, cameras and tracks are read, then the file ends inside a mesh.
  ErcWriter w;
  ercw::Light l;
  l.name = "late_light";
  w.Lights({l});
  ercw::Camera c;
  c.name = "MAIN_late";
  w.Cameras({c});
  // The camera name contains MAIN, so it would become current if it were kept; the counts also
  // compare the current camera.
  w.FramesPerTrack(1);
  w.Tracks({{"late", 3, {1, 2, 3}}});
  w.Meshes({MakeBox("f~prop~cut", 10, 0)});
  std::vector<uint8_t> bytes = w.bytes();
  // Removing 10 bytes leaves the file ending inside the mesh chunk, after the lights, cameras and
  // tracks have already been read.
  bytes.resize(bytes.size() - 10);
  ASSERT_TRUE(WriteBytesFile(s.Path("cut.erc"), bytes));
  ErcReader reader(&s.scene);
  EXPECT_FALSE(reader.Load(s.Path("cut.erc").c_str(), false, true));
  // Everything read before the failure must be undone, including the light, camera and track added
  // from this file.
  EXPECT_TRUE(Counts(s.scene) == before);
  EXPECT_EQ(s.scene.FindLight("late_light"), nullptr);
  EXPECT_EQ(s.scene.FindTrack("late"), nullptr);
}

TEST(ErcReaderTest, TruncatedAtEveryByteLoadsOrFailsCleanly) {
  SceneFixture s;
  s.Touch("Images/wall.dds");
  const std::vector<uint8_t> full = RichFile().bytes();
  int loaded = 0;
  for (size_t n = 0; n < full.size(); ++n) {
    // The counts are taken again on every pass because successful loads keep adding to the same
    // scene.
    const SceneCounts before = Counts(s.scene);
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
    ASSERT_TRUE(WriteBytesFile(s.Path("cut.erc"), cut));
    ErcReader reader(&s.scene);
    if (reader.Load(s.Path("cut.erc").c_str(), false, true)) {
      ++loaded;
    } else {
      ASSERT_TRUE(Counts(s.scene) == before) << "cut at " << n;
    }
  }
  // Cuts at a chunk boundary or inside the next chunk's header make whole
  // files; every other cut fails.
  size_t expected = 0;
  BinaryReader chunks(full);
  while (!chunks.AtEnd()) {
    // Each chunk is skipped as 8 header bytes, then the size word, then the body; an unreadable
    // size makes the assertion fail.
    chunks.Skip(8);
    const uint32_t size = chunks.U32();
    ASSERT_TRUE(chunks.Skip(size));
    // Each chunk accounts for 12 successful cuts: one at its start and 11 inside its header.
    // Cutting at 0 gives an empty file, which also loads.
    expected += 12;
  }
  EXPECT_EQ(static_cast<size_t>(loaded), expected);
}

TEST(ErcReaderTest, CorruptCountsLoadOrFailCleanly) {
  SceneFixture s;
  s.Touch("Images/wall.dds");
  const ErcWriter w = RichFile();
  // From all bits set down to a few hundred, each value is written over every count field in turn.
  const uint32_t values[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x40000000u, 0x10000000u, 1000000u, 513u};
  // More than 40 fields must be recorded, so the loop below covers many places in the file.
  ASSERT_GT(w.countFields().size(), 40u);
  // The rich file carries every kind of count and length field the writer
  // knows, so each kind is corrupted below.
  std::set<std::string> kinds;
  for (const CountField& field : w.countFields()) kinds.insert(field.what);
  const std::set<std::string> every = {
      "chunk count", "chunk size", "texture name length", "material name length", "node name length",
      "parent name length", "light-map name length", "property length", "face count", "shadow-face count",
      "deform position count", "deform record count", "deform reference count", "deform group length",
      "vertex count", "texture-coordinate count", "normal count", "skin record count", "bone id count",
      "bone group length", "collision vertex count", "collision face count", "light name length",
      "light parent length", "camera name length", "camera parent length", "track name length",
      "floats per key", "frames per track"};
  EXPECT_EQ(kinds, every);
  for (const CountField& field : w.countFields()) {
    for (uint32_t v : values) {
      std::vector<uint8_t> bytes = w.bytes();
      // Writes the value little-endian over the four bytes at the field's recorded offset.
      for (int k = 0; k < 4; ++k) bytes[field.offset + k] = static_cast<uint8_t>(v >> (8 * k));
      ASSERT_TRUE(WriteBytesFile(s.Path("bad.erc"), bytes));
      const SceneCounts before = Counts(s.scene);
      ErcReader reader(&s.scene);
      // Any corrupt count may either load or fail; only failure is checked, and only for leaving
      // the scene as it was.
      if (!reader.Load(s.Path("bad.erc").c_str(), false, true)) {
        ASSERT_TRUE(Counts(s.scene) == before) << field.what << " = " << v;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Writing edited geometry back.

TEST(ErcReaderTest, SaveMeshGeometryRoundTrip) {
  SceneFixture s;
  ErcWriter w;
  w.Materials({PlainMaterial(0)});
  MeshNode ground = MakeGrid("terrain", 3, 3, 10, 0, 0);
  // Four normals are given so the file has a normal block to rewrite.
  ground.normals = std::vector<Float3>(4, Float3{0, 0, 1});
  w.Meshes({ground, MakeBox("f~prop~other", 5, 0)});
  ASSERT_TRUE(s.Load(w));
  std::vector<uint8_t> original;
  ASSERT_TRUE(ReadWholeFile(s.Path("level.erc"), &original));

  MeshObject* m = MeshOf(s.Find("terrain"));
  ASSERT_NE(m, nullptr);
  // The 3-by-3 grid has 16 vertices; each is raised by 2.5 in z.
  for (int32_t i = 0; i < m->vertices.Count(); ++i) m->vertices[i].z += 2.5f;
  m->normals[1] = {0, 1, 0};
  m->modified = true;
  // After a successful save the mesh is marked saved and no longer modified.
  ASSERT_TRUE(SaveMeshGeometry(m));
  EXPECT_TRUE(m->saved);
  EXPECT_FALSE(m->modified);

  std::vector<uint8_t> saved;
  ASSERT_TRUE(ReadWholeFile(s.Path("level.erc"), &saved));
  ASSERT_EQ(saved.size(), original.size());
  // Each block is a 4-byte count followed by 12-byte entries: 16 vertices make 196 bytes and 4
  // normals make 52. Every byte outside these two ranges must be unchanged.
  const size_t vBegin = w.meshOffsets()[0].vertexBlock, vEnd = vBegin + 4 + 16 * 12;
  const size_t nBegin = w.meshOffsets()[0].normalBlock, nEnd = nBegin + 4 + 4 * 12;
  for (size_t i = 0; i < saved.size(); ++i) {
    if ((i >= vBegin && i < vEnd) || (i >= nBegin && i < nEnd)) continue;
    ASSERT_EQ(saved[i], original[i]) << "byte " << i;
  }

  SceneFixture again;
  ASSERT_TRUE(WriteBytesFile(again.Path("level.erc"), saved));
  ErcReader reader(&again.scene);
  ASSERT_TRUE(reader.Load(again.Path("level.erc").c_str(), false, false));
  MeshObject* back = MeshOf(again.Find("terrain"));
  ASSERT_NE(back, nullptr);
  // The grid is written flat, so the 2.5 read back is exactly the raise applied above.
  EXPECT_EQ(back->vertices[5].z, 2.5f);
  EXPECT_EQ(back->normals[1].y, 1.0f);
}

TEST(ErcReaderTest, SaveMeshGeometryInADeepDirectory) {
  // A source path longer than 255 characters is kept whole.
  SceneFixture s;
  // 200 + 1 + 100 + 10 characters, plus the directory prefix, make the source path longer than
  // 255.
  const std::string relative = std::string(200, 'a') + "/" + std::string(100, 'b') + "/level.erc";
  ErcWriter w;
  w.Meshes({MakeGrid("terrain", 2, 2, 10, 0, 0)});
  ASSERT_TRUE(s.Load(w, relative));
  MeshObject* m = MeshOf(s.Find("terrain"));
  ASSERT_NE(m, nullptr);
  // The full source path must be kept for SaveMeshGeometry to reopen the file.
  EXPECT_EQ(m->GetSourceFile(), s.Path(relative));
  m->vertices[0].z = 4.0f;
  EXPECT_TRUE(SaveMeshGeometry(m));
}

TEST(ErcReaderTest, SaveMeshGeometryRefusesAChangedFile) {
  SceneFixture s;
  ErcWriter w;
  w.Meshes({MakeGrid("terrain", 2, 2, 10, 0, 0)});
  ASSERT_TRUE(s.Load(w));
  MeshObject* m = MeshOf(s.Find("terrain"));
  ASSERT_NE(m, nullptr);
  // The file is replaced by one whose blocks are elsewhere.
  ErcWriter other;
  // The extra texture chunk shifts the mesh blocks, so the offsets remembered from the first load
  // no longer match the file.
  other.Textures({{"x.dds", 1}});
  other.Meshes({MakeGrid("terrain", 2, 2, 10, 0, 0)});
  ASSERT_TRUE(s.Save(other));
  std::vector<uint8_t> before;
  ASSERT_TRUE(ReadWholeFile(s.Path("level.erc"), &before));
  EXPECT_FALSE(SaveMeshGeometry(m));
  std::vector<uint8_t> after;
  ASSERT_TRUE(ReadWholeFile(s.Path("level.erc"), &after));
  // A refused save must leave the file untouched.
  EXPECT_EQ(before, after);
  // A missing file fails too.
  std::remove(s.Path("level.erc").c_str());
  EXPECT_FALSE(SaveMeshGeometry(m));
}

// ---------------------------------------------------------------------------
// The demo level written by the tool loads.

TEST(ErcReaderTest, DemoLevelLoads) {
  SceneFixture s;
  ASSERT_TRUE(WriteDemoLevel(s.dir.path));
  ErcReader reader(&s.scene);
  // The demo level is written into the fixture's data directory and loaded with collision
  // building.
  ASSERT_TRUE(reader.Load(s.Path("demo.erc").c_str(), false, true));
  EXPECT_NE(MeshOf(s.Find("terrain")), nullptr);
  ASSERT_NE(s.scene.GetCurrentCamera(), nullptr);
  EXPECT_STREQ(s.scene.GetCurrentCamera()->GetFullName(), "main_camera");
  EXPECT_EQ(s.scene.LightCount(), 1);
  EXPECT_NE(MeshOf(s.Find("m~crate~crate1")), nullptr);
  // Both crates reference one model, so they share it.
  EXPECT_EQ(s.Find("m~crate~crate1")->GetModel(), s.Find("m~crate~crate2")->GetModel());
  // Every texture was found, the crate's through the extension fallback:
  // ground, crate (shared by the level's wood and the crate model), sail
  // and character.
  EXPECT_EQ(s.scene.TextureCount(), 4);
}

// A box side is two triangles: they must give their shared corners the same
// texture coordinates, or the picture folds along the diagonal (and wraps
// onto the other colours at the folded edges).
TEST(ErcReaderTest, BoxSidesShowOnePictureEach) {
  const MeshNode box = MakeBox("box", 10.0f, 0);
  ASSERT_EQ(box.faces.size(), 12u);
  // Faces 2k and 2k+1 make up side k of the box.
  for (size_t side = 0; side < 6; ++side) {
    const Face& a = box.faces[2 * side];
    const Face& b = box.faces[2 * side + 1];
    std::set<std::pair<float, float>> corners;
    for (int i = 0; i < 3; ++i) {
      corners.insert({box.texCoords[a.t1[i]][0], box.texCoords[a.t1[i]][1]});
      corners.insert({box.texCoords[b.t1[i]][0], box.texCoords[b.t1[i]][1]});
      for (int k = 0; k < 3; ++k) {
        if (a.v[i] == b.v[k]) {
          // A vertex the two triangles share must use the same texture-coordinate index in both.
          EXPECT_EQ(a.t1[i], b.t1[k]) << "side " << side << ", corner " << a.v[i];
        }
      }
    }
    // Two triangles touch four distinct texture corners only when together they cover the whole
    // picture.
    EXPECT_EQ(corners.size(), 4u) << "side " << side;  // the whole picture, once
  }
}

// The character's body and head share one texture, half coat and half face
// (16 rows): their samples stay clear of the other half by more than the
// filter's reach, across the wrap too.
TEST(ErcReaderTest, DemoCharacterPartsKeepToTheirHalfOfTheTexture) {
  // Only the actors' mesh nodes are inspected; nothing is loaded.
  const ActorSet actors = MakeActors("", {0, 0, 0}, {0, 100, 0});
  const struct {
    const char* name;
    float v0, v1;
  } parts[] = {{"walker_body", 0.0f, 0.5f}, {"walker_head", 0.5f, 1.0f}};
  for (const auto& part : parts) {
    const auto node = std::find_if(actors.nodes.begin(), actors.nodes.end(),
                                   [&](const MeshNode& n) { return n.name == part.name; });
    ASSERT_NE(node, actors.nodes.end()) << part.name;
    for (const Float2& t : node->texCoords) {
      // The texture has 16 rows, so 1/16 is one row: each part's v must stay at least one row
      // inside its own half, [0.0625, 0.4375] for the body and [0.5625, 0.9375] for the head.
      EXPECT_GE(t[1], part.v0 + 1.0f / 16.0f) << part.name;
      EXPECT_LE(t[1], part.v1 - 1.0f / 16.0f) << part.name;
    }
  }
}

}  // namespace
}  // namespace vodra
