#include "Resource/Object.h"

#include "Base/LogMessage.h"
#include "Core/File/AtomicFile.h"

namespace Halvenmark::HalvenmarkResource {

bool RetainedVertexIndices::Assign(const std::vector<int32_t>& cornerCounts, const std::vector<int32_t>& corners)
{
    polygons.clear();
    vertexIndices.clear();
    size_t total = 0;
    for (const int32_t count : cornerCounts)
    {
        if (count < 0)
            return false;
        total += static_cast<size_t>(count);
    }
    if (total != corners.size())
        return false;
    vertexIndices = corners;
    polygons.reserve(cornerCounts.size());
    size_t first = 0;
    for (const int32_t count : cornerCounts)
    {
        RetainedPolygon polygon;
        polygon.cornerCount = count;
        polygon.vertexIndices = vertexIndices.data() + first;
        polygons.push_back(polygon);
        first += static_cast<size_t>(count);
    }
    return true;
}

ObjectLayer::~ObjectLayer() = default;

const std::string& ObjectLayer::GetWeightmapName(int32_t index) const
{
    static const std::string kNone;
    return index >= 0 && index < GetNumWeightmaps() ? m_boneNames[static_cast<size_t>(index)] : kNone;
}

Object::~Object() = default;

ObjectLayer* Object::GetLayer(int32_t index) const
{
    return index >= 0 && index < GetNumLayers() ? m_layers[static_cast<size_t>(index)].get() : nullptr;
}

ObjectLayer* Object::FindLayer(int32_t layerNumber) const
{
    for (const auto& layer : m_layers)
        if (layer->m_layerNumber == layerNumber)
            return layer.get();
    return nullptr;
}

ObjectLayer* Object::AddLayer(std::unique_ptr<ObjectLayer> layer)
{
    if (!layer)
        return nullptr;
    layer->m_object = this;
    m_layers.push_back(std::move(layer));
    return m_layers.back().get();
}

void Object::GetTextureFilenames(std::vector<std::string>& files, const std::string& baseFolder) const
{
    for (const std::string& name : m_textureFilenames)
    {
        if (baseFolder.empty())
            files.push_back(name);
        else
        {
            const char last = baseFolder.back();
            files.push_back(last == '\\' || last == '/' ? baseFolder + name : baseFolder + "\\" + name);
        }
    }
}

bool Object::SaveToStream(Core::Stream& /*stream*/) const
{
    HM_WARNING() << "object file not written for \"" << m_name << "\": the object file writer is not available";
    return false;
}

bool Object::SaveToFile(const std::string& path) const
{
    Core::AtomicFile file;
    if (!file.Begin(path))
        return false;
    return SaveToStream(file) && file.Commit();
}

} // namespace Halvenmark::HalvenmarkResource
