/*
 * Checks how PexaFilePath turns a name into a full path. A relative name gets a main path beside
 * the bundle and an alternate in the bundle's resources, whereas full paths, preference paths and
 * paths chosen in a dialog have no alternate. Environment variables decide the bundle, preference
 * and data folders, so the tests set them around each check. The dialog is a hook shared by all
 * paths, which its test installs and takes away again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FileTestSupport.h"
#include "PexaFilePath.h"

namespace fs = std::filesystem;

TEST(PexaFilePath, TheBundleIsTheEnvironmentsFolderElseTheExecutables) {
  {
    ScopedEnvironment bundle("VEXALO_BUNDLE", "/opt/some bundle//");
    EXPECT_EQ(PexaFilePath::bundle_path(), "/opt/some bundle");
    EXPECT_EQ(PexaFilePath::bundle_resources_path(), "/opt/some bundle/Resources");
  }
  {
    // A relative value is taken from the current folder.
    ScopedEnvironment bundle("VEXALO_BUNDLE", "relative/bundle");
    EXPECT_EQ(PexaFilePath::bundle_path(), (fs::current_path() / "relative/bundle").string());
  }
  // An empty variable counts as unset: both fall back to the folder of the running executable,
  // read from Linux's /proc.
  for (const std::optional<std::string>& unset : {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnvironment bundle("VEXALO_BUNDLE", unset);
    EXPECT_EQ(PexaFilePath::bundle_path(), fs::read_symlink("/proc/self/exe").parent_path().string());
  }
}

TEST(PexaFilePath, ANewPathIsTheCurrentFolderWithAnEmptyName) {
  PexaFilePath path;
  EXPECT_EQ(path.retarget->id, 4);
  EXPECT_EQ(path.get_fullpath(), fs::current_path().string());
  // Starts non-empty to show that get_filename overwrites the string even when the name is empty.
  std::string name = "x";
  path.get_filename(name);
  EXPECT_EQ(name, "");
  EXPECT_FALSE(path.retarget->alternate_valid);
  EXPECT_EQ(path.retarget->script_code, -1);
  EXPECT_EQ(path.retarget->file_number, -1);
}

TEST_F(BundleTest, PathsResolveBesideTheBundleWithTheResourcesCopyAsAlternate) {
  writeText(root.path / "Data" / "a.bin", "beside");
  const std::string longName(100, 'n');
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string given;
    std::string main;
    std::string alternate;  // "" when not valid
    std::string name;
  } cases[] = {
      // Found beside the bundle.
      {"Data/a.bin", holder("Data/a.bin"), resources("Data/a.bin"), "a.bin"},
      // Nowhere yet: still names the file beside the bundle, where it can be created.
      {"Data/new.bin", holder("Data/new.bin"), resources("Data/new.bin"), "new.bin"},
      // Names are never cut.
      {longName, holder(longName), resources(longName), longName},
      // Full paths, and names beginning with ":", stand as given.
      {"/abs/x.bin", "/abs/x.bin", "", "x.bin"},
      {":x.bin", cwd + "/:x.bin", "", ":x.bin"},
      {"", cwd, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    PexaFilePath path;
    path.setpath(c.given, fourCC("VXcr"), fourCC("VXty"));
    EXPECT_EQ(path.get_fullpath(), c.main);
    // Valid means that a second place is named, not that a file is there: Data/new.bin exists
    // nowhere and still has an alternate.
    EXPECT_EQ(path.retarget->alternate_valid, !c.alternate.empty());
    if (!c.alternate.empty()) {
      EXPECT_EQ(path.retarget->alternate.full_path(), c.alternate);
    }
    std::string name;
    path.get_filename(name);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(path.creator, fourCC("VXcr"));
    EXPECT_EQ(path.type, fourCC("VXty"));
  }
}

TEST_F(BundleTest, ANameInTheFolderOfAnotherPath) {
  PexaFilePath model;
  model.setpath("Models/x.ase", 1, 2);
  model.retarget->script_code = 7;

  PexaFilePath texture;
  texture.setpath("tex.png", &model, 3, 4);
  // The last part of the model's path is replaced, so Models/x.ase leads to Models/tex.png in both
  // places. The script code comes from the model, creator and type from the call.
  EXPECT_EQ(texture.get_fullpath(), holder("Models/tex.png"));
  // The alternate names the texture in the resources, not the model it came from.
  ASSERT_TRUE(texture.retarget->alternate_valid);
  EXPECT_EQ(texture.retarget->alternate.full_path(), resources("Models/tex.png"));
  EXPECT_EQ(texture.retarget->script_code, 7);
  EXPECT_EQ(texture.creator, 3u);
  EXPECT_EQ(texture.type, 4u);

  // A folder's path: the name goes beside the folder, in the folder that holds it.
  PexaFilePath folder;
  folder.setpath((root.path / "Media").string() + "/");
  PexaFilePath sibling;
  sibling.setpath("b.png", &folder, 0, 0);
  EXPECT_EQ(sibling.get_fullpath(), (root.path / "b.png").string());
  EXPECT_FALSE(sibling.retarget->alternate_valid);

  // A name in the path's own folder, and in the current folder.
  sibling.setpath("c.png", &sibling, 0, 0);
  // The path is its own model here, so its folder, root, must be read before b.png is replaced.
  EXPECT_EQ(sibling.get_fullpath(), (root.path / "c.png").string());
  sibling.setpath("d.png", nullptr, 0, 0);
  EXPECT_EQ(sibling.get_fullpath(), (fs::current_path() / "d.png").string());

  // A whole copy.
  PexaFilePath copy(model);
  EXPECT_EQ(copy.get_fullpath(), model.get_fullpath());
  EXPECT_EQ(copy.retarget->alternate, model.retarget->alternate);
  EXPECT_EQ(copy.retarget->script_code, 7);
  EXPECT_EQ(copy.creator, 1u);
  EXPECT_EQ(copy.type, 2u);
}

TEST(PexaFilePath, PreferencesLiveInTheConfigFolderMadeWhenMissing) {
  TempFolder home("vexalo-prefs");
  for (bool xdg : {true, false}) {
    SCOPED_TRACE(xdg);
    ScopedEnvironment config("XDG_CONFIG_HOME", xdg ? std::optional<std::string>((home.path / "config").string())
                                                    : std::nullopt);
    ScopedEnvironment user("HOME", home.path.string());
    // XDG_CONFIG_HOME wins when set; otherwise the folder is .config under HOME.
    const fs::path expected = xdg ? home.path / "config" / "vexalo" : home.path / ".config" / "vexalo";
    PexaFilePath path;
    // An earlier target with a relative name, so that the preference path is seen to replace it
    // and drop any alternate.
    path.setpath("Data/a.bin");
    path.set_default_preference_path("Vexalo Prefs", 5, 6);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(path.get_fullpath(), (expected / "Vexalo Prefs").string());
    EXPECT_FALSE(path.retarget->alternate_valid);
    EXPECT_EQ(path.creator, 5u);
  }
}

TEST(PexaFilePath, TheDataFolderFollowsXdgDataHomeAndIsNotMade) {
  TempFolder home("vexalo-data");
  struct Case {
    std::optional<std::string> xdg;
    fs::path expected;
  };
  // Only an absolute XDG_DATA_HOME is used; a relative, empty or unset one gives .local/share
  // under HOME. Trailing slashes, here and on HOME below, must not show up in the result.
  const Case cases[] = {
      {(home.path / "data/").string(), home.path / "data" / "vexalo"},
      {std::nullopt, home.path / ".local" / "share" / "vexalo"},
      {std::string("relative/data"), home.path / ".local" / "share" / "vexalo"},
      {std::string(), home.path / ".local" / "share" / "vexalo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)"));
    ScopedEnvironment data("XDG_DATA_HOME", c.xdg);
    ScopedEnvironment user("HOME", home.path.string() + "/");
    EXPECT_EQ(PexaFilePath::data_folder(), c.expected.string());
    EXPECT_FALSE(fs::exists(c.expected));
  }
}

TEST(PexaFilePath, AskUserGoesThroughTheInstalledDialog) {
  PexaFilePath path;
  path.setpath("/old/file", fourCC("crea"), fourCC("type"));
  PexaAskUserFilters filters;
  // Each entry offers only its first type and an empty entry is skipped, so the dialog is asked
  // for PNGf and MooV, and JPEG is left out.
  filters.entries = {{fourCC("PNGf"), fourCC("JPEG")}, {}, {fourCC("MooV")}};
  // With no hook installed there is nobody to ask, so the call returns false.
  EXPECT_FALSE(path.ask_user(nullptr, filters, false, "Open", "", ""));

  PexaAskUserRequest seen;
  std::string answer = "/chosen/by the user.png";
  // The hook captures locals by reference and is not tied to this path object, so it has to be
  // removed before the test returns.
  PexaFilePath::set_ask_user_hook([&](const PexaAskUserRequest& request, std::string& chosen) {
    seen = request;
    chosen = answer;
    return !answer.empty();
  });
  EXPECT_TRUE(path.ask_user(nullptr, filters, true, "Save as", "ignored", "untitled.png"));
  EXPECT_EQ(path.get_fullpath(), "/chosen/by the user.png");
  EXPECT_FALSE(path.retarget->alternate_valid);
  EXPECT_TRUE(seen.save);
  EXPECT_EQ(seen.title, "Save as");
  EXPECT_EQ(seen.default_name, "untitled.png");
  EXPECT_EQ(seen.types, (std::vector<uint32_t>{fourCC("PNGf"), fourCC("MooV")}));
  EXPECT_EQ(seen.creator, fourCC("crea"));
  EXPECT_EQ(seen.type, fourCC("type"));

  // Cancelled: the path stays.
  answer.clear();
  // The hook has already written an empty string into chosen, but its false result keeps that from
  // reaching the path.
  EXPECT_FALSE(path.ask_user(nullptr, filters, false, "Open", "", ""));
  EXPECT_EQ(path.get_fullpath(), "/chosen/by the user.png");
  PexaFilePath::set_ask_user_hook(nullptr);
}
