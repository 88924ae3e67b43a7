/*
 * Turns a project archive that will not open, or a script that will not read, into one sentence
 * for the operator. FindArchiveProblem makes its checks in order and the first that fails names
 * the cause, while DescribeScriptProblem only words a verdict its caller has already reached. In
 * both, an empty string means there is nothing to report.
 */
#include "FXApplication/ProjectArchiveCheck.h"

#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/File/FileUtils.h"
#include "Core/Zip/Unzipper.h"

namespace Halvenmark::FXApplication {

std::string FindArchiveProblem(const std::string& path)
{
    if (path.empty())
        return "No archive was named.";
    if (!Core::FileUtils::FileExists(path))
        return "There is no file " + path + ".";
    // A missing path has been answered above, so true is read here as a folder.
    if (Core::FileUtils::IsDirectoryOrMissing(path))
        return path + " is a folder, not a project archive.";
    Core::CUnzipper probe;
    if (probe.OpenZip(path))
        return {};
    // Starts at 1 so that a file that cannot be opened for its size is not called empty.
    uint64_t size = 1;
    {
        Core::DiskAccessScope disk;
        Core::FileStream file;
        if (file.OpenFromDisk(path))
            size = file.GetSize();
    }
    if (size == 0)
        return path + " is empty.";
    return path + " is not a zip archive.";
}

std::string DescribeScriptProblem(ScriptProblem problem, const std::string& archivePath, const std::string& entryName)
{
    switch (problem)
    {
    case ScriptProblem::kMissing:
        return archivePath + " holds no " + entryName + ": it is not a project archive.";
    case ScriptProblem::kEmpty:
        return "The " + entryName + " in " + archivePath + " is empty.";
    case ScriptProblem::kUnreadable:
        return "The " + entryName + " in " + archivePath +
               " cannot be read: it is enciphered with another password (see +password and +nopassword), or "
               "damaged.";
    case ScriptProblem::kNone:
        break;
    }
    return {};
}

} // namespace Halvenmark::FXApplication
