#pragma once

#include <functional>
#include <string>

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::FXBase {

class Resource;

// The files a packaged project carries in place of a resource's sources
// (compiled objects, scenes and shader caches) are written beside the
// source's place inside the current document's project folder.
namespace PackagedResourceFile {

// Drive, folder and name of the source with the new extension: the name the
// dependency list gives the packaged file.
std::string GetListedName(const std::string& sourcePath, const std::string& extension);

// Writes what the writer puts into a stream to the project folder + the
// source's folder (without drive and leading separators) + name + the
// extension, as a whole file or not at all. Refused, with a report, when the
// file would land outside the project folder or the document has none;
// false also when the writer answers false or the file cannot be written.
bool Write(const std::string& sourcePath, const std::string& extension,
           const std::function<bool(Core::Stream&)>& writer);

// Writes the bytes to the project folder + the path without its drive and
// leading separators, confined as Write.
bool WriteBytes(const std::string& path, const void* data, size_t size);

// Whether a path names ".." as one of its components, so that a name built
// from it could leave the folder it is put below.
bool HasDotDotComponent(const std::string& path);

// Writes what the writer puts into a stream to the export folder + the
// source's folder (without drive) + name + the extension, as a whole file or
// not at all, making the folders below the export folder as needed. Refused,
// with a report, for a source whose folder names ".."; false also when the
// writer answers false or the file cannot be written.
bool WriteToExportFolder(const std::string& exportFolder, const std::string& sourcePath,
                         const std::string& extension, const std::function<bool(Core::Stream&)>& writer);

// The resource of the current document whose sub-resource this one is, or
// null for a resource of its own.
Resource* FindParentResource(const Resource* resource);

// The reference a node property gives the resource: its id, or
// (own id << 16) | parent's id for a sub-resource, as decimal text.
std::string GetReferenceText(const Resource* resource);

} // namespace PackagedResourceFile

} // namespace Halvenmark::FXBase
