/*
 * Supplies the loader's default behaviour for a render side to override, and finds on disk the
 * files that imported scenes refer to. ResolveFilePath splits the referencing path into drive and
 * folder, builds candidate paths from them and returns the first that IsExistingFile can open.
 * GetParentFolder provides the climb towards the root. The path functions keep no state; the
 * handler's message lists grow until ClearLoadMessages empties them.
 */
#include "Resource/BaseObjectLoaderHandler.h"

#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr char kSeparator = '\\';
const char* const kRootFolder = "\\";

// The texture folders an artist keeps beside a scene, in the order they are
// tried.
const char* const kTextureFolders[] = {"tex\\", "texture\\", "textures\\"};

bool IsRootOrEmpty(const std::string& folder)
{
    return folder.empty() || folder == kRootFolder;
}

} // namespace

// ---- The handler -----------------------------------------------------------------

BaseObjectLoaderHandler::~BaseObjectLoaderHandler() = default;

// The skeletons are ignored here. The reference taken by the plain load passes on to the caller,
// who releases it in the same way.
BaseObjectLoaderHandler::ObjectHandle BaseObjectLoaderHandler::LoadObject(const std::string& filename,
                                                                          const SkeletonList& /*skeletons*/)
{
    return LoadObject(filename, 0);
}

Scenegraph::Node* BaseObjectLoaderHandler::CreatePlainEffectorNode()
{
    return nullptr;
}

Scenegraph::Node* BaseObjectLoaderHandler::CreateTargetEffectorNode()
{
    return nullptr;
}

Scenegraph::Node* BaseObjectLoaderHandler::CreateRandomiseEffectorNode()
{
    return nullptr;
}

Scenegraph::Node* BaseObjectLoaderHandler::CreateSineEffectorNode()
{
    return nullptr;
}

Scenegraph::LightNode* BaseObjectLoaderHandler::CreateLightNode()
{
    return new Scenegraph::LightNode();
}

Scenegraph::CameraNode* BaseObjectLoaderHandler::CreateCameraNode()
{
    return new Scenegraph::CameraNode();
}

void BaseObjectLoaderHandler::GenerateMipMaps()
{
}

void BaseObjectLoaderHandler::ClearLoadMessages()
{
    m_loadMessages.clear();
    m_missingFiles.clear();
}

void BaseObjectLoaderHandler::AddLoadMessage(const std::string& message)
{
    m_loadMessages.push_back(message);
}

// Names are appended as they come, so a file missed twice is listed twice.
void BaseObjectLoaderHandler::AddMissingFile(const std::string& filename)
{
    m_missingFiles.push_back(filename);
}

// ---- Path parts --------------------------------------------------------------------

std::string GetPathDrive(const std::string& path)
{
    return Core::GetDriveFromPath(path);
}

std::string GetPathFolder(const std::string& path)
{
    return Core::GetDirectoryFromPath(path);
}

std::string GetPathFileName(const std::string& path)
{
    return Core::GetFilenameFromPath(path);
}

std::string GetParentFolder(const std::string& folder)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < folder.size())
    {
        size_t end = folder.find(kSeparator, start);
        if (end == std::string::npos)
            end = folder.size();
        if (end > start)
            parts.push_back(folder.substr(start, end - start));
        start = end + 1;
    }

    std::string parent = kRootFolder;
    // Comparing i + 1 avoids size() - 1, which would wrap to a huge number when there are no
    // parts.
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        parent += parts[i];
        parent += kSeparator;
    }
    return parent;
}

// ---- Resolution --------------------------------------------------------------------

bool IsExistingFile(const std::string& path)
{
    if (GetPathFolder(path).empty())
        return false;
    Core::FileStream stream;
    if (!stream.Open(path))
        return false;
    stream.Close();
    return true;
}

// For img\wood.png named by c:\work\scenes\a.txt, this tries the name itself,
// c:\work\scenes\img\wood.png, c:\work\img\wood.png, wood.png in the three texture folders under
// c:\work\scenes\, then c:\img\wood.png and last c:\work\scenes\wood.png.
std::string ResolveFilePath(const std::string& name, const std::string& referencingFile)
{
    const std::string drive = GetPathDrive(referencingFile);
    const std::string folder = GetPathFolder(referencingFile);
    const std::string fileName = GetPathFileName(name);
    std::string parent = GetParentFolder(folder);

    std::vector<std::string> candidates = {
        name,
        drive + folder + name,
        drive + parent + name,
    };
    for (const char* textureFolder : kTextureFolders)
        candidates.push_back(drive + folder + textureFolder + fileName);
    for (const std::string& candidate : candidates)
        if (IsExistingFile(candidate))
            return candidate;

    // Every further ancestor, nearest first, up to the root.
    while (!IsRootOrEmpty(parent))
    {
        // Steps up before testing, because the first parent was already among the candidates. The
        // root itself is still tried, and reaching it ends the loop.
        parent = GetParentFolder(parent);
        std::string candidate = drive + parent + name;
        if (IsExistingFile(candidate))
            return candidate;
    }

    // Unlike the second candidate, this drops any folders written in the name.
    std::string beside = drive + folder + fileName;
    if (IsExistingFile(beside))
        return beside;
    return std::string();
}

// The preferred extension wins wherever it is found: a match in a distant ancestor folder beats
// the plain name right beside the referencing file. The result is empty when neither is found.
std::string ResolveFilePathPreferExtension(const std::string& name, const std::string& referencingFile,
                                           const std::string& extension)
{
    std::string drive, folder, baseName, oldExtension;
    Core::SplitPath(name, drive, folder, baseName, oldExtension);
    // Both are always looked up; the preferred one only decides the answer.
    const std::string preferred = ResolveFilePath(drive + folder + baseName + extension, referencingFile);
    const std::string plain = ResolveFilePath(name, referencingFile);
    return preferred.empty() ? plain : preferred;
}

} // namespace Halvenmark::HalvenmarkResource
