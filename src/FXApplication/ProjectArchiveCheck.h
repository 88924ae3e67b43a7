#pragma once

#include <string>

namespace Halvenmark::FXApplication {

// What keeps the file at `path` from opening as a project archive, in words
// the operator can act on ("There is no file ...", "... is empty."); empty
// when it opens as a zip archive. Looks without reporting anything.
std::string FindArchiveProblem(const std::string& path);

// What keeps the archive's project script from being read, for an archive
// that opened; empty when it reads.
enum class ScriptProblem
{
    kNone,
    kMissing,    // no entry of the script's name
    kEmpty,      // the entry holds nothing
    kUnreadable, // the entry is there but cannot be read: another password, or damage
};
std::string DescribeScriptProblem(ScriptProblem problem, const std::string& archivePath, const std::string& entryName);

} // namespace Halvenmark::FXApplication
