/*
 * Maps Windows-style data paths onto the disk. ResolvePath turns backslashes into slashes and
 * returns the path as it is when it already exists. Otherwise it rebuilds the path one component
 * at a time, replacing each component that is not found with a case-insensitive match read from
 * its directory by MatchInDir. FileExists resolves its path before stat. The name helpers split on
 * either separator and treat a dot before the last separator as part of a directory name.
 */
#include "core/Paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

namespace vodra {

std::string JoinPath(const std::string& a, const std::string& b) { return a + b; }

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Finds `name` in `dir` without regard to case; empty when absent.
std::string MatchInDir(const std::string& dir, const std::string& name) {
  // An empty directory means the current one, so a relative first component is searched in ".".
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  // The first case-insensitive match wins, in readdir order, when several names differ only in
  // case.
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::string ResolvePath(const std::string& windowsPath) {
  std::string path = windowsPath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // An empty path, or one that exists as written, needs no directory scans.
  if (path.empty() || Exists(path)) return path;

  // Walk the components, matching each against the directory so far.
  std::string result;
  size_t start = 0;
  if (path[0] == '/') {
    result = "/";
    start = 1;
  }
  bool missing = false;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string comp = path.substr(start, end - start);
    if (!comp.empty()) {
      // "." and ".." are kept as written. After the first unmatched component, the rest are kept
      // as written too, since no directory below it can be read.
      if (!missing && comp != "." && comp != "..") {
        const std::string dir = result.empty() ? "." : result;
        const std::string candidate = result + comp;
        if (!Exists(candidate)) {
          const std::string match = MatchInDir(dir, comp);
          if (!match.empty()) {
            comp = match;
          } else {
            missing = true;
          }
        }
      }
      result += comp;
    }
    // One "/" goes between components, and a trailing one is kept, so "a//b" becomes "a/b" and
    // "a/" stays "a/".
    if (end < path.size()) {
      if (!result.empty() && result.back() != '/') result += '/';
    }
    start = end + 1;
  }
  return result;
}

bool FileExists(const std::string& windowsPath) {
  struct stat st;
  return stat(ResolvePath(windowsPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string PathFileName(const std::string& path) {
  const size_t sep = LastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string StripExtension(const std::string& path) {
  const size_t sep = LastSeparator(path);
  const size_t dot = path.rfind('.');
  // The dot in "a.b\c" comes before the last separator, so the path has no extension and is
  // returned unchanged.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path;
  return path.substr(0, dot);
}

std::string PathExtension(const std::string& path) {
  const size_t sep = LastSeparator(path);
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  return path.substr(dot + 1);
}

}  // namespace vodra
