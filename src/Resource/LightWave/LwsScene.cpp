/*
 * Fills a scene container from disk, hands its contents back and writes it out again, leaving the
 * reading and writing of both scene formats to a parser. Loading tries the compiled scene first
 * when an archive is active and otherwise buffers the whole scene text for the parser, which adds
 * nodes and loader entries to the container it is given. The nodes are owned here, while object
 * and point-cache entries are references that must go back to the loader. ReleaseContents
 * therefore has to run before destruction, since the destructor only checks that the three lists
 * are empty.
 */
#include "Resource/LightWave/LwsScene.h"

#include <limits>
#include <new>

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/File/MemStream.h"
#include "Core/System/StringUtils.h"
#include "Resource/LightWave/LwsParser.h"
#include "Resource/MDDFile.h"
#include "Resource/Object.h"

namespace Halvenmark {

namespace {

// The container's reports carry the scene reader's name, as its other
// reports do.
constexpr const char* kReportSource = "LwsParser";

// The line comes from the caller, so the log points at the check that failed and not at this
// helper.
void ReportNotReleased(int line, const char* condition)
{
    Core::LogMessage(Core::Assert, kReportSource, line, condition).Stream()
        << "the scene was destroyed without releasing its contents";
}

} // namespace

LwsScene::LwsScene() = default;

LwsScene::~LwsScene()
{
    // The entries belong to a loader this container does not know, so only
    // the owner can give them back; what is left here leaks and is reported.
    if (m_sceneNodes.GetCount() != 0)
        ReportNotReleased(__LINE__, "m_sceneNodes.size() == 0");
    if (m_sceneObjects.GetCount() != 0)
        ReportNotReleased(__LINE__, "m_sceneObjects.size() == 0");
    if (m_mddFiles.GetCount() != 0)
        ReportNotReleased(__LINE__, "m_mddFiles.size() == 0");
}

std::string LwsScene::GetCompiledName(const std::string& path)
{
    // The pieces are joined with no separator, so the directory has to keep its trailing slash:
    // "scenes/intro.lws" becomes "scenes/intro.lwc".
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    return drive + directory + name + ".lwc";
}

// Falls through to the scene text only when no archive is active or the compiled file does not
// open. Once it has opened, its result is final, and a failed read is not retried from the text.
bool LwsScene::Load(const std::string& path, HalvenmarkResource::BaseObjectLoaderHandler* loader, LwsParser* parser)
{
    LwsParser standIn;
    LwsParser& reader = parser ? *parser : standIn;
    const std::string compiledName = GetCompiledName(path);
    // The compiled form is preferred only from a project archive: on disk
    // the scene text is the one being edited.
    if (Core::GetActiveArchive())
    {
        Core::FileStream stream;
        if (stream.Open(compiledName, true, false))
        {
            // The parser takes the scene path from the container, so the name must be set before
            // the read. Afterwards it becomes the compiled name, whether or not the read worked.
            m_fileName = path;
            const bool read = reader.ReadCompiled(stream, *this, loader);
            stream.Close();
            m_fileName = compiledName;
            if (!read)
                HM_WARNING() << "Failed to load LWS: " << compiledName << " is not a whole compiled scene";
            return read;
        }
    }
    return LoadText(path, loader, reader);
}

void LwsScene::DeleteSceneNodesFrom(int32_t first)
{
    // Walking backwards keeps RemoveAt from shifting nodes still to be visited: with five nodes
    // and first at 3, positions 4 and 3 go and 0 to 2 stay. The test against zero covers a
    // negative first.
    for (int32_t i = m_sceneNodes.GetCount() - 1; i >= first && i >= 0; --i)
    {
        Scenegraph::BaseNode* node = m_sceneNodes[i];
        // The root and the item records refer to the node by address, so both let go of it before
        // it is deleted; a later node at the same address would otherwise inherit the old record.
        m_root.RemoveChild(node);
        m_itemData.erase(node);
        delete node;
        m_sceneNodes.RemoveAt(i);
    }
}

bool LwsScene::LoadText(const std::string& path, HalvenmarkResource::BaseObjectLoaderHandler* loader,
                        LwsParser& parser)
{
    Core::FileStream file;
    if (!file.Open(path, true, false))
        return false;
    const uint64_t size = file.GetSize();
    // A parse of a partly filled buffer would read garbage as scene text.
    if (size > kMaxSceneFileSize || size > std::numeric_limits<size_t>::max() - 1)
    {
        HM_WARNING() << "Failed to load LWS: " << path << " is too large (" << size << " bytes)";
        return false;
    }
    auto* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1];
    if (!buffer)
    {
        HM_WARNING() << "Failed to load LWS: no memory for " << size << " bytes of " << path;
        return false;
    }
    if (file.Read(buffer, size) != size)
    {
        delete[] buffer;
        HM_WARNING() << "Failed to load LWS: " << path << " read short";
        return false;
    }
    file.Close();
    Core::MemStream text;
    text.Open(buffer, size, 1);
    m_fileName = path;
    const bool parsed = parser.ParseScene(text, *this, loader);
    text.Close();
    // The parser can change the container, so the name is set again to leave the scene path in
    // place even after a failed parse.
    m_fileName = path;
    return parsed;
}

// With a null loader the entries are dropped without being released, and the emptied lists give
// the destructor nothing to report.
void LwsScene::ReleaseContents(HalvenmarkResource::BaseObjectLoaderHandler* loader)
{
    for (int32_t i = 0; i < m_sceneNodes.GetCount(); ++i)
    {
        delete m_sceneNodes[i];
        m_sceneNodes[i] = nullptr;
    }
    m_sceneNodes.Clear();
    m_itemData.clear();
    m_root.ClearChildren();
    for (int32_t i = 0; i < m_sceneObjects.GetCount(); ++i)
        if (m_sceneObjects[i] && loader)
            loader->ReleaseObject(m_sceneObjects[i]);
    m_sceneObjects.Clear();
    for (int32_t i = 0; i < m_mddFiles.GetCount(); ++i)
        if (m_mddFiles[i] && loader)
            loader->ReleaseMDD(m_mddFiles[i]);
    m_mddFiles.Clear();
}

void LwsScene::GetReferencedFiles(std::vector<std::string>& files, const std::string& baseFolder) const
{
    for (int32_t i = 0; i < m_sceneObjects.GetCount(); ++i)
    {
        // An entry is a pointer to the loader's object pointer, so either level may be null; both
        // cases are skipped.
        const HalvenmarkResource::Object* object = m_sceneObjects[i] ? *m_sceneObjects[i] : nullptr;
        if (!object)
            continue;
        files.push_back(object->GetName());
        object->GetTextureFilenames(files, baseFolder);
    }
    for (int32_t i = 0; i < m_mddFiles.GetCount(); ++i)
        if (const HalvenmarkResource::MDDFile* cache = m_mddFiles[i] ? *m_mddFiles[i] : nullptr)
            files.push_back(cache->m_filename);
}

void LwsScene::GetObjectFilenames(std::vector<std::string>& files) const
{
    for (int32_t i = 0; i < m_sceneObjects.GetCount(); ++i)
        if (const HalvenmarkResource::Object* object = m_sceneObjects[i] ? *m_sceneObjects[i] : nullptr)
            files.push_back(object->GetName());
}

void LwsScene::GetTextureFilenames(std::vector<std::string>& files) const
{
    for (int32_t i = 0; i < m_sceneObjects.GetCount(); ++i)
        if (const HalvenmarkResource::Object* object = m_sceneObjects[i] ? *m_sceneObjects[i] : nullptr)
            object->GetTextureFilenames(files, "");
}

bool LwsScene::SaveCompiled(const std::string& path, const LwsParser* writer) const
{
    Core::FileStream stream;
    if (!stream.OpenForWrite(path, true, false))
        return false;
    const bool written = SaveCompiled(stream, writer);
    stream.Close();
    return written;
}

bool LwsScene::SaveCompiled(Core::Stream& stream, const LwsParser* writer) const
{
    LwsParser standIn;
    // WriteCompiled is virtual, so a derived parser passed by the caller decides what is written.
    return (writer ? *writer : standIn).WriteCompiled(*this, stream);
}

} // namespace Halvenmark
