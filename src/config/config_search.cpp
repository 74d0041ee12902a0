#include "config/config_search.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dos/paths.h"

namespace config {

namespace {

constexpr std::string_view kCurrentDir = ".";
constexpr std::string_view kUserConfigDir = ".config";

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string Join(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// A plain file under that name, found without regard to case; host is its
// name as it stands on the disk.
bool IsConfigFile(const std::string& path, dos::HostPath& host) {
  if (!dos::ToHostPath(path, host, dos::CaseMode::kAllMustExist)) return false;
  struct stat st {};
  return ::stat(host.CStr(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string_view EnvOrEmpty(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

ConfigPlaces HostConfigPlaces(std::string_view given) {
  return ConfigPlaces{given, EnvOrEmpty(kXdgConfigHomeEnv), EnvOrEmpty(kHomeEnv), kSystemConfigDir};
}

ConfigSearch FindConfigFile(std::string_view name, const ConfigPlaces& places) {
  ConfigSearch search;
  std::vector<std::string> candidates;
  if (!places.given.empty()) {
    candidates.emplace_back(places.given);
  } else {
    candidates.push_back(Join(kCurrentDir, name));
    if (IsAbsolute(places.xdgConfigHome)) {
      candidates.push_back(Join(Join(places.xdgConfigHome, kConfigSubdir), name));
    } else if (IsAbsolute(places.home)) {
      candidates.push_back(Join(Join(Join(places.home, kUserConfigDir), kConfigSubdir), name));
    }
    if (IsAbsolute(places.systemDir)) candidates.push_back(Join(places.systemDir, name));
  }
  for (std::string& candidate : candidates) {
    search.looked.push_back(candidate);
    dos::HostPath host;
    if (IsConfigFile(candidate, host)) {
      // The current directory's file keeps its bare name, as DOS opens it.
      search.path = candidate.starts_with("./") ? std::string(name) : std::string(host.View());
      break;
    }
  }
  return search;
}

std::string ConfigNotFoundDetail(std::string_view name, const ConfigSearch& search) {
  if (search.Found()) return search.path + " cannot be read";
  std::string line = std::string(name) + " not found; looked for ";
  for (std::size_t i = 0; i < search.looked.size(); ++i) {
    if (i > 0) line += i + 1 == search.looked.size() ? " and " : ", ";
    line += search.looked[i];
  }
  return line;
}

std::string InstalledExampleDir() {
  namespace fs = std::filesystem;
  constexpr const char* kExample = "VEXAL.CFG";
  std::vector<fs::path> places;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) places.push_back(self.parent_path().parent_path() / "share/doc/vexal");
  places.emplace_back(VEXAL_INSTALLED_DOC_DIR);
  places.emplace_back("/usr/share/doc/vexal");
  for (const fs::path& dir : places) {
    if (fs::is_regular_file(dir / kExample, error)) return dir.string();
  }
  return {};
}

std::string ExampleCopyHint(std::string_view name, std::string_view exampleDir,
                            const ConfigPlaces& places) {
  const std::string example = Join(exampleDir, name);
  std::string line = "an example is installed as " + example + "; to start from it: ";
  if (!places.given.empty()) return line + "cp " + example + " " + std::string(places.given);
  // The user's directory of the search; "~" when HOME is where it lies.
  std::string dir = "~/" + Join(kUserConfigDir, kConfigSubdir);
  if (IsAbsolute(places.xdgConfigHome)) dir = Join(places.xdgConfigHome, kConfigSubdir);
  return line + "mkdir -p " + dir + " && cp " + example + " " + dir + "/";
}

}  // namespace config
