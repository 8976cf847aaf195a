// The one path rule: Windows-style data paths ("Images\menu\Atlas.PNG") find
// the file on disk whatever the separators and the case of each component;
// components that do not exist are kept as written, so the path can be
// created.
#include "core/Paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vodra {
namespace {

namespace fs = std::filesystem;

TEST(Paths, ResolveFindsEachComponentWhateverItsCase) {
  const fs::path dir = fs::temp_directory_path() / ("vodra_paths_" + std::to_string(::getpid()));
  fs::create_directories(dir / "images" / "Menu");
  std::ofstream(dir / "images" / "Menu" / "atlas.png") << "x";
  const std::string root = dir.string();
  const std::string file = root + "/images/Menu/atlas.png";
  struct Case {
    const char* given;     // after the directory
    std::string expected;  // the resolved path
  };
  const Case cases[] = {
      {"/images/Menu/atlas.png", file},
      {"\\images\\Menu\\atlas.png", file},
      {"\\IMAGES\\menu\\Atlas.PNG", file},
      {"/Images/MENU/ATLAS.png", file},
      {"\\Images/menu\\atlas.png", file},
      // Missing components are kept as written, after the last one found.
      {"\\Images\\menu\\new.png", root + "/images/Menu/new.png"},
      {"\\IMAGES\\Fonts\\big.png", root + "/images/Fonts/big.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePath(root + c.given), c.expected) << c.given;
  }
  EXPECT_TRUE(FileExists(root + "\\IMAGES\\menu\\Atlas.PNG"));
  EXPECT_TRUE(FileExists(root + "\\images\\\\MENU\\atlas.png"));  // a doubled separator
  EXPECT_FALSE(FileExists(root + "\\IMAGES\\menu"));  // a folder is no file
  EXPECT_FALSE(FileExists(root + "\\IMAGES\\menu\\other.png"));
  EXPECT_EQ(ResolvePath(""), "");
  fs::remove_all(dir);
}

TEST(Paths, NamePartsTakeEitherSeparator) {
  EXPECT_EQ(PathFileName("a\\b/c.erc"), "c.erc");
  EXPECT_EQ(PathFileName("c.erc"), "c.erc");
  EXPECT_EQ(StripExtension("a.b\\c.erc"), "a.b\\c");
  EXPECT_EQ(StripExtension("a.b/c"), "a.b/c");
  EXPECT_EQ(PathExtension("Saves\\Slot.SAV"), "SAV");
  EXPECT_EQ(PathExtension("a.b/c"), "");
}

}  // namespace
}  // namespace vodra
