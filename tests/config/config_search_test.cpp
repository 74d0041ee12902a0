#include "config/config_search.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace config {
namespace {

namespace fs = std::filesystem;

// A tree with a current directory, an XDG directory, a home and a system
// directory, the current directory entered while it lives.
class Places {
 public:
  Places() {
    std::string pattern = (fs::temp_directory_path() / "vexal-search-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    for (const char* dir : {"cwd", "xdg/vexal", "home/.config/vexal", "etc"}) {
      fs::create_directories(root_ / dir);
    }
    previous_ = fs::current_path();
    fs::current_path(root_ / "cwd");
  }
  ~Places() {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  void Put(const std::string& relative) const { std::ofstream(root_ / relative) << "# set\n"; }
  std::string At(const std::string& relative) const { return (root_ / relative).string(); }

 private:
  fs::path root_;
  fs::path previous_;
};

TEST(ConfigSearchTest, FirstPlaceThatHoldsTheFileWins) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // below the tree's root
    bool xdg;                        // XDG_CONFIG_HOME set (else only HOME)
    const char* given;               // --config, below the root; null for none
    std::string found;               // "" for not found, else below the root, "=" for the bare name
  };
  const Case cases[] = {
      {"current directory first", {"cwd/VEXAL.CFG", "xdg/vexal/VEXAL.CFG", "etc/VEXAL.CFG"}, true, nullptr, "="},
      {"any case in the current directory", {"cwd/vexal.cfg"}, true, nullptr, "="},
      {"XDG before the system", {"xdg/vexal/Vexal.Cfg", "etc/VEXAL.CFG"}, true, nullptr, "xdg/vexal/Vexal.Cfg"},
      {"XDG set hides ~/.config", {"home/.config/vexal/VEXAL.CFG"}, true, nullptr, ""},
      {"~/.config without XDG", {"home/.config/vexal/vexal.cfg", "etc/VEXAL.CFG"}, false, nullptr, "home/.config/vexal/vexal.cfg"},
      {"the system last", {"etc/vexal.CFG"}, true, nullptr, "etc/vexal.CFG"},
      {"a directory of that name is not the file", {"cwd/VEXAL.CFG/x"}, true, nullptr, ""},
      {"nowhere", {"cwd/KELDRA.CFG"}, true, nullptr, ""},
      {"--config is the one file", {"cwd/VEXAL.CFG", "my.cfg"}, true, "my.cfg", "my.cfg"},
      {"--config in another case", {"My.Cfg"}, true, "my.cfg", "My.Cfg"},
      {"--config missing: no search", {"cwd/VEXAL.CFG"}, true, "none.cfg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Places tree;
    for (const std::string& file : c.files) {
      if (file.ends_with("/x")) {
        fs::create_directories(tree.At(file));
      } else {
        tree.Put(file);
      }
    }
    const std::string xdg = tree.At("xdg");
    const std::string home = tree.At("home");
    const std::string etc = tree.At("etc");
    const std::string given = c.given == nullptr ? "" : tree.At(c.given);
    const ConfigPlaces places{given, c.xdg ? std::string_view(xdg) : std::string_view(), home, etc};
    const ConfigSearch search = FindConfigFile("VEXAL.CFG", places);
    const std::string expected = c.found == "=" ? "VEXAL.CFG" : c.found.empty() ? "" : tree.At(c.found);
    EXPECT_EQ(search.path, expected);
  }
}

TEST(ConfigSearchTest, MissingFileNamesEveryPlaceLookedIn) {
  Places tree;
  const std::string xdg = tree.At("xdg");
  const std::string etc = tree.At("etc");
  const ConfigSearch search = FindConfigFile("KELDRA.CFG", {"", xdg, "/nowhere", etc});
  EXPECT_FALSE(search.Found());
  EXPECT_EQ(ConfigNotFoundDetail("KELDRA.CFG", search),
            "KELDRA.CFG not found; looked for ./KELDRA.CFG, " + xdg + "/vexal/KELDRA.CFG and " +
                etc + "/KELDRA.CFG");
  const ConfigSearch given = FindConfigFile("KELDRA.CFG", {"/nowhere/my.cfg", xdg, "", etc});
  EXPECT_EQ(ConfigNotFoundDetail("KELDRA.CFG", given),
            "KELDRA.CFG not found; looked for /nowhere/my.cfg");
}

TEST(ConfigSearchTest, EnvironmentGivesTheUserPlaces) {
  struct Case {
    const char* xdg;   // null: unset
    const char* home;  // null: unset
    std::string user;  // the user's place looked in, "" for none
  };
  const Case cases[] = {
      {"/x/cfg", "/h", "/x/cfg/vexal/VEXAL.CFG"},
      {"", "/h", "/h/.config/vexal/VEXAL.CFG"},
      {nullptr, "/h/", "/h/.config/vexal/VEXAL.CFG"},
      {"relative", "/h", "/h/.config/vexal/VEXAL.CFG"},
      {nullptr, nullptr, ""},
      {nullptr, "C:", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    c.xdg == nullptr ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", c.xdg, 1);
    c.home == nullptr ? unsetenv("HOME") : setenv("HOME", c.home, 1);
    const ConfigSearch search = FindConfigFile("VEXAL.CFG", HostConfigPlaces({}));
    std::vector<std::string> expected{"./VEXAL.CFG"};
    if (!c.user.empty()) expected.push_back(c.user);
    expected.push_back("/etc/vexal/VEXAL.CFG");
    EXPECT_EQ(search.looked, expected);
  }
}

TEST(ConfigSearchTest, TheExampleHintCopiesToWhereTheSearchLooks) {
  struct Case {
    ConfigPlaces places;
    std::string commands;
  };
  const Case cases[] = {
      {{"", "", "/home/u", ""}, "mkdir -p ~/.config/vexal && cp /doc/VEXAL.CFG ~/.config/vexal/"},
      {{"", "/xdg", "/home/u", ""}, "mkdir -p /xdg/vexal && cp /doc/VEXAL.CFG /xdg/vexal/"},
      {{"my.cfg", "/xdg", "/home/u", ""}, "cp /doc/VEXAL.CFG my.cfg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExampleCopyHint("VEXAL.CFG", "/doc", c.places),
              "an example is installed as /doc/VEXAL.CFG; to start from it: " + c.commands);
  }
}

}  // namespace
}  // namespace config
