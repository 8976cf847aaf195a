// Data paths.
//
// Game data names paths Windows-style ("Images\default.dds",
// "Models\Common\"). Every file the engine opens goes through ResolvePath:
// it turns "\" into "/" and matches each component against what is on disk
// without regard to case, so data written on Windows works unchanged.
#pragma once

#include <string>

namespace vodra {

// Joins path parts as written (no separator is added: data paths are the
// data directory followed by a sub-directory and a name, each carrying its
// own trailing "\").
std::string JoinPath(const std::string& a, const std::string& b);

// The on-disk path for a Windows-style path: separators turned into "/", and
// each existing component matched without regard to case. Components that do
// not exist are kept as written (so the result can be created).
std::string ResolvePath(const std::string& windowsPath);

// True when the (resolved) path names an existing regular file.
bool FileExists(const std::string& windowsPath);

// The last path component ("a\b\c.erc" -> "c.erc"), for "\" and "/".
std::string PathFileName(const std::string& path);
// The path without the extension of its last component ("a.b\c.erc" ->
// "a.b\c"); a dot in a directory name is never taken for an extension.
std::string StripExtension(const std::string& path);
// The extension of the last component without the dot, or "".
std::string PathExtension(const std::string& path);

}  // namespace vodra
