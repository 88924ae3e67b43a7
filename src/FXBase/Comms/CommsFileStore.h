#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Net/RemoteAccess.h"

namespace Halvenmark::FXBase {

// The folder where peers may leave files: `$XDG_DATA_HOME/quilm/comms/`
// (`~/.local/share` when the variable is unset or not absolute), readable by
// the user alone. A peer names files in its own form ("C:\data\tex.png");
// the drive and leading separators are dropped and the rest is taken below
// the folder. Every folder along the way is opened by itself without
// following links, so neither ".." nor a link planted in the folder leads
// outside it.
namespace CommsFileStore {

// Files read back for imports are at most this large.
constexpr int64_t kMaxReadSize = 8388607;

std::string GetFolder();

// The components of a peer's path below the folder; false for a path that
// names no file or holds a ".." component.
bool SplitPeerPath(const std::string& peerPath, std::vector<std::string>& components);

// How much the folder may hold: the bytes of its files, and its entries
// (files, links and folders below it; counting folders bounds the disk a
// peer can take with deep paths of tiny files).
struct Limits
{
    int64_t maxBytes = Core::RemoteAccess::kDefaultCommsStoreMaxBytes;
    int64_t maxEntries = Core::RemoteAccess::kDefaultCommsStoreMaxFiles;
};

// What the folder holds now.
struct Usage
{
    int64_t bytes = 0;
    int64_t entries = 0;
};
Usage Measure();

enum class WriteResult
{
    Written,
    // A path that names no file, holds "..", or leads through a link.
    PathRefused,
    // The file would take the folder past a limit: nothing was written.
    StoreFull,
    // The disk would not take it: nothing of it stays.
    Failed,
};

// Writes the bytes under the folder, creating folders (user-only) on the
// way, unless the folder would then pass a limit (a file replaced counts
// once). The file appears under its name only once written whole (a
// temporary file beside it is renamed); a refused or failed write leaves
// neither the file nor new folders. Anything but Written is reported, and
// `reason` tells why in words fit for the peer.
WriteResult WriteFile(const std::string& peerPath, const uint8_t* data, size_t size, const Limits& limits,
                      std::string& reason);

// The disk path of a regular file of at most kMaxReadSize bytes that a
// peer's path names under the folder, reached without following links;
// false when there is none.
bool FindFile(const std::string& peerPath, std::string& diskPath);

} // namespace CommsFileStore

} // namespace Halvenmark::FXBase
