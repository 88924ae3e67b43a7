#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "Core/File/ConfinedFolder.h"

namespace Halvenmark::V8 {

// Where the file paths of scripts lead: the user's script folder,
// `$XDG_DATA_HOME/quilm/scripts/` (`~/.local/share` without the variable),
// made on first use. A project's scripts come from an archive someone else
// wrote, so they name files relative to that folder only: an absolute path
// (a leading slash or backslash, or a drive letter) or a ".." component is
// refused with a "Javascript: " line, and every folder on the way is opened
// without following links.
class ScriptPath
{
public:
    // The folder's name below the program's data folder.
    static constexpr const char* kFolderName = "scripts";

    static std::string GetScriptFolder();

    // Resolves a path naming a file or folder inside the script folder: its
    // parent folder is opened (and, with createFolders, made on the way)
    // and its last component kept. False, with the refusal reported, for an
    // absolute path or one holding ".."; false without a report for a path
    // that names nothing or whose folders do not exist.
    bool ResolveEntry(const std::string& path, bool createFolders);
    // Resolves a path naming a folder; the empty path and "." name the
    // script folder itself. Refusals as for ResolveEntry.
    bool ResolveFolder(const std::string& path);

    // The entry's status, never through a link (a link itself answers
    // false); false without a resolved entry.
    bool StatEntry(struct stat& info) const;
    // A path that reaches the entry through the folder opened for it, so
    // that a library given only a path lands where the walk did.
    std::string GetPathThroughFolder() const;
    // The folder opened: the entry's parent, or the folder ResolveFolder
    // named; -1 when none.
    int GetFolderDescriptor() const { return m_folder.Get(); }
    const std::string& GetEntryName() const { return m_name; }

private:
    // Splits the path into components after refusing absolute paths and
    // "..", with a report.
    static bool Split(const std::string& path, std::vector<std::string>& components);

    Core::ConfinedFolder::Descriptor m_folder;
    std::string m_name;
};

} // namespace Halvenmark::V8
