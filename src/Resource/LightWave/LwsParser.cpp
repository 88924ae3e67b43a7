#include "Resource/LightWave/LwsParser.h"

#include "Resource/Object.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark {

LwsParser::LwsParser() = default;

LwsParser::~LwsParser() = default;

bool LwsParser::Load(const std::string& path, HalvenmarkResource::BaseObjectLoaderHandler* loader)
{
    m_filename = path;
    if (loader)
        loader->AddLoadMessage("Error: unable to load scene " + path + ": no scene reader is available\n");
    return false;
}

bool LwsParser::SaveCompiled(Core::Stream& /*stream*/) const
{
    return false;
}

void LwsParser::GetReferencedFiles(std::vector<std::string>& files, const std::string& baseFolder) const
{
    for (const ObjectEntry& entry : m_objects)
    {
        files.push_back(entry.filename);
        if (const HalvenmarkResource::Object* object = entry.handle ? *entry.handle : nullptr)
            object->GetTextureFilenames(files, baseFolder);
    }
    files.insert(files.end(), m_pointCacheFiles.begin(), m_pointCacheFiles.end());
}

void LwsParser::Release(HalvenmarkResource::BaseObjectLoaderHandler* loader)
{
    m_nodes.clear();
    if (loader)
        for (const ObjectEntry& entry : m_objects)
            if (entry.handle)
                loader->ReleaseObject(entry.handle);
    m_objects.clear();
    m_pointCacheFiles.clear();
}

} // namespace Halvenmark
