/*
 * Turns bytes computed by a node into a file of the project folder and reads them back when the
 * resource is imported. Create and SetData both write through WriteDataFile, which first has
 * ConfinedOutputPath settle where the name really leads on the disk and then replaces the file
 * through an atomic write. The importer's two text properties are the link between saving and
 * loading: Create fills them, SetData refreshes the text, and OnImport hands both to LoadFromFile.
 * The writers read the bytes through a plain pointer, so each write has to come before the block
 * is moved into the resource.
 */
#include "FXBase/Resource/NodeGeneratedResource.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "Base/LogMessage.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/DiskPath.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

// Node data larger than this is not read back into memory.
constexpr uint64_t kMaxDataSize = 1ull << 30;

// The canonical form of an existing folder, "" when it cannot be resolved.
std::string CanonicalFolder(const std::string& posixPath)
{
    // realpath follows links and fails for a folder that does not exist, so an empty result covers
    // both a missing and an unreadable path.
    char resolved[PATH_MAX];
    return ::realpath(posixPath.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A relative name that stays below the folder it is joined to.
bool IsConfinedName(const std::string& filename)
{
    if (filename.empty() || filename[0] == '\\' || filename[0] == '/')
        return false;
    if (filename.size() >= 2 && filename[1] == ':')
        return false;
    // Components are split at both kinds of slash and compared whole: "a\..\b" is refused at its
    // second part, while "a..b" is one ordinary part and passes. A trailing slash gives one last
    // empty part, after which start passes the size and the loop ends.
    size_t start = 0;
    while (start <= filename.size())
    {
        size_t end = filename.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = filename.size();
        if (filename.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// The disk path to write, or "" with a report when the file would not land
// inside the project folder.
std::string ConfinedOutputPath(const std::string& filename)
{
    const Document* document = Document::GetCurrent();
    const std::string projectFolder = document ? document->GetProjectFolder() : std::string();
    if (projectFolder.empty())
    {
        HM_ERROR() << "node data not written: the document has no project folder";
        return {};
    }
    if (!IsConfinedName(filename))
    {
        HM_ERROR() << "node data not written: \"" << filename << "\" leaves the project folder";
        return {};
    }
    // Both sides are canonical before they are compared, so a link inside the project folder that
    // points elsewhere shows its real target. Only the parent of the destination is resolved,
    // because the file itself may not exist yet and realpath would then fail. The parent folder
    // must therefore exist already; nothing here creates it.
    const std::string root = CanonicalFolder(Core::DiskPath::Resolve(projectFolder));
    const std::string destination = Core::DiskPath::Resolve(NodeGeneratedResource::MakeOutputPath(filename));
    const size_t slash = destination.rfind('/');
    const std::string parent = CanonicalFolder(slash == std::string::npos ? "." : destination.substr(0, slash));
    // The slash added to root keeps siblings out: with root "/p/doc", the parent "/p/doc2" does
    // not begin with "/p/doc/" and is refused, while "/p/doc/sub" passes.
    if (root.empty() || parent.empty() || (parent != root && parent.compare(0, root.size() + 1, root + "/") != 0))
    {
        HM_ERROR() << "node data not written: \"" << filename << "\" leads outside the project folder";
        return {};
    }
    // lstat looks at the entry itself instead of following it, so a link in the file's place is
    // noticed. A file that does not exist yet makes lstat fail, which lets the path through.
    struct stat info;
    if (::lstat(destination.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        HM_ERROR() << "node data not written: \"" << filename << "\" is a link";
        return {};
    }
    return destination;
}

} // namespace

// ---- Resource --------------------------------------------------------------------------

std::string NodeGeneratedResource::MakeFileName(const std::string& nodeName, const std::string& nodeGuid,
                                                const std::string& extension)
{
    // For example, "My Node#1" with guid "{AB-12}" and ".bin" gives "My_Node1AB-12.bin". The
    // extension is appended unfiltered.
    std::string name;
    for (const char c : nodeName + nodeGuid)
    {
        // isalnum is undefined for negative char values, hence the unsigned byte; the 0x80 limit
        // drops the bytes of non-ASCII letters whatever the locale.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalnum(byte))
            name += c;
        else if (c == ' ' || c == '_')
            name += '_';
        else if (c == '-')
            name += '-';
    }
    if (name.empty())
        name = "unknown_node";
    return name + extension;
}

// Only joins text and checks nothing; confinement is up to the callers. Without a document the
// result is just a backslash and the name.
std::string NodeGeneratedResource::MakeOutputPath(const std::string& filename)
{
    const Document* document = Document::GetCurrent();
    std::string path = (document ? document->GetProjectFolder() : std::string()) + "\\" + filename;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

bool NodeGeneratedResource::WriteDataFile(const std::string& filename, const uint8_t* data, uint32_t size)
{
    const std::string path = ConfinedOutputPath(filename);
    if (path.empty())
        return false;
    Core::AtomicFile file;
    if (!file.Begin(path))
    {
        HM_REPORT(Core::Assert, "0") << "Error: file write failed";
        return false;
    }
    // A short write returns before Commit is reached, so incomplete data never gets committed.
    if (file.Write(data, size) != size || !file.Commit())
    {
        HM_REPORT(Core::Assert, "0") << "Error writing file";
        return false;
    }
    return true;
}

int32_t NodeGeneratedResource::Create(const std::string& nodeName, const std::string& nodeGuid,
                                      const std::string& extension, std::unique_ptr<uint8_t[]> data, uint32_t size,
                                      const std::string& stringData)
{
    // Importer and document are both looked up before anything is written, so these two failures
    // leave no file behind.
    Core::Ref<ResourceImporter> importer = ResourceImporter::Create(NodeGeneratedResourceImporter::kClassId);
    if (!importer)
    {
        HM_REPORT(Core::Assert, "0") << "Error: resource importer not found for node generated resource?";
        return 0;
    }
    Document* document = Document::GetCurrent();
    if (!document)
    {
        HM_ERROR() << "invalid doc";
        return 0;
    }
    // The file goes to the disk even while a project archive is mounted.
    Core::DiskAccessScope disk;
    const std::string filename = MakeFileName(nodeName, nodeGuid, extension);
    if (Property* property = importer->FindProperty("", NodeGeneratedResourceImporter::kStringDataPropertyName))
        property->SetValueString(stringData);
    if (Property* property = importer->FindProperty("", ResourceImporter::kFilenamePropertyName))
        property->SetValueString(filename);

    Core::Ref<NodeGeneratedResource> resource(new NodeGeneratedResource(importer.Get()), Core::AdoptRef);
    // The write must precede SetContents, which takes the block and would leave data.get() null.
    const bool written = WriteDataFile(filename, data.get(), size);
    resource->SetContents(filename, stringData, std::move(data), size);
    // A resource whose file is missing would not survive a reload.
    if (!written)
        return 0;
    const int32_t id = document->GetResourceManager()->GetFreeId();
    if (id == 0)
        return 0;
    // The id is set before the manager receives the resource.
    resource->SetId(id);
    document->GetResourceManager()->AddResource(resource.Get());
    return id;
}

bool NodeGeneratedResource::SetData(std::unique_ptr<uint8_t[]> data, uint32_t size, const std::string& stringData)
{
    if (m_filename.empty())
        return false;
    Core::DiskAccessScope disk;
    // Written before the move below empties data. The result is returned only at the end, so
    // memory and the importer's text are updated even after a failed write.
    const bool written = WriteDataFile(m_filename, data.get(), size);
    m_data = std::move(data);
    m_dataSize = size;
    m_stringData = stringData;
    if (ResourceImporter* importer = GetImporter())
        if (Property* property = importer->FindProperty("", NodeGeneratedResourceImporter::kStringDataPropertyName))
            property->SetValueString(stringData);
    return written;
}

bool NodeGeneratedResource::LoadFromFile(const std::string& filename, const std::string& stringData)
{
    // Name and text are stored before the file is opened, so the resource still reports its name
    // when loading fails; bytes held from before also stay then.
    m_filename = filename;
    m_stringData = stringData;
    // Nodes write their files into the project folder, which is where a
    // relative name is found when it is not found as given (in the archive,
    // the project folder is the root).
    Core::FileStream stream;
    // The name as given is tried first. The project folder is tried only for a confined name, so
    // an absolute path or one with ".." gets no second attempt.
    if (!stream.Open(filename) && !(IsConfinedName(filename) && stream.Open(MakeOutputPath(filename))))
        return false;
    const uint64_t size = stream.GetSize();
    if (size == 0)
        return false;
    // Checked before allocating; the limit of 1073741824 bytes also keeps the size within the 32
    // bits of m_dataSize.
    if (size > kMaxDataSize)
    {
        HM_ERROR() << "node data file too large: " << filename;
        return false;
    }
    auto buffer = std::make_unique<uint8_t[]>(size);
    // The size kept is the count actually read, not the length the stream announced.
    m_dataSize = static_cast<uint32_t>(stream.Read(buffer.get(), size));
    m_data = std::move(buffer);
    return true;
}

// Fills the resource from memory without touching the disk or the importer's properties, and takes
// ownership of the block. It cannot fail; Create relies on it after writing the file itself.
bool NodeGeneratedResource::SetContents(const std::string& filename, const std::string& stringData,
                                        std::unique_ptr<uint8_t[]> data, uint32_t size)
{
    m_filename = filename;
    m_stringData = stringData;
    m_data = std::move(data);
    m_dataSize = size;
    return true;
}

// ---- Importer --------------------------------------------------------------------------

NodeGeneratedResourceImporter::NodeGeneratedResourceImporter()
{
    AddStringProperty("", kFilenamePropertyName, "", &m_filename);
    AddStringProperty("", kStringDataPropertyName, "", &m_stringData);
}

void NodeGeneratedResourceImporter::GetFiles(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    if (!filename.empty())
        files.push_back(filename);
}

// Fails when a property is missing, the name is empty or the file cannot be loaded.
bool NodeGeneratedResourceImporter::OnImport(Core::Ref<Resource>& out)
{
    const Document* doc = Document::GetCurrent();
    HM_ASSERT(doc != 0) << "invalid doc";
    const Property* filename = FindProperty("", kFilenamePropertyName);
    const Property* stringData = FindProperty("", kStringDataPropertyName);
    if (!filename || !stringData)
        return false;
    auto* resource = new NodeGeneratedResource(this);
    // out owns the resource from here on, so the plain pointer stays valid for the load below, and
    // the later failures return with out already set.
    out.Reset(resource, Core::AdoptRef);
    const std::string name = filename->GetValueString();
    if (name.empty())
        return false;
    return resource->LoadFromFile(name, stringData->GetValueString());
}

} // namespace Halvenmark::FXBase
