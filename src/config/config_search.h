// Where the configuration file is found. A file given on the command line is
// the one file; otherwise the current directory first (where a DOS program
// keeps its file), then the user's configuration directory, then the
// system's. Each place is matched without regard to case, as every DOS name
// is, so "vexal.cfg" is found for "VEXAL.CFG".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace config {

inline constexpr std::string_view kSystemConfigDir = "/etc/vexal";
inline constexpr std::string_view kConfigSubdir = "vexal";
inline constexpr std::string_view kXdgConfigHomeEnv = "XDG_CONFIG_HOME";
inline constexpr std::string_view kHomeEnv = "HOME";

// The places to look in. The program fills them from its options and the
// environment; a test points them at directories of its own.
struct ConfigPlaces {
  // --config: this file and no other. Empty: the search below.
  std::string_view given;
  // $XDG_CONFIG_HOME and $HOME; a value that is empty or not an absolute
  // path counts as unset, so the environment cannot point the search at
  // the current directory or a drive letter.
  std::string_view xdgConfigHome;
  std::string_view home;
  // The system's directory; empty: not looked in.
  std::string_view systemDir;
};

struct ConfigSearch {
  // The file to read: the name as it was found, empty when none was.
  std::string path;
  // Every place looked in, in order, as a user would type it
  // ("./VEXAL.CFG", "/home/u/.config/vexal/VEXAL.CFG").
  std::vector<std::string> looked;
  bool Found() const { return !path.empty(); }
};

// The configuration places of this process: the file given, XDG_CONFIG_HOME
// and HOME from the environment, and the system's directory.
ConfigPlaces HostConfigPlaces(std::string_view given);

ConfigSearch FindConfigFile(std::string_view name, const ConfigPlaces& places);

// One line that says which file is missing and every place looked in (or
// that the file found cannot be read).
std::string ConfigNotFoundDetail(std::string_view name, const ConfigSearch& search);

// The directory of the installed example files: beside the program's own
// prefix (PREFIX/bin/vexal, PREFIX/share/doc/vexal), else where this build
// installs them, else where the Debian package does; empty when none holds
// them (a build that is not installed).
std::string InstalledExampleDir();

// One line that names the installed example of that file and the commands
// that copy it where the search finds it (the file given, else the user's
// configuration directory).
std::string ExampleCopyHint(std::string_view name, std::string_view exampleDir,
                            const ConfigPlaces& places);

}  // namespace config
