/*
 * Holds an imported object's layers, materials and sub-materials, and answers lookups on them.
 * Layers are owned outright, while materials and sub-materials are held by one reference each,
 * which teardown gives back. Positions in the sub-material list matter beyond this class, because
 * saved records name sub-materials by them. The texture queries walk from materials to their
 * sub-materials, so a sub-material that no material uses adds no names.
 */
#include "Resource/Object.h"

#include <algorithm>

#include "D3D11/Texture.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/Material.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Names the loader handler gives its generated textures; they are no files.
constexpr const char* kGeneratedDefaultTexture = "_generated_default_texture_";
constexpr const char* kGeneratedDefaultNormalMap = "_generated_default_normalmap_";

// Full means a leading slash of either kind, or a colon as second character, as in "C:\maps".
// Names of one character are tested for the slash alone.
bool IsFullPath(const std::string& name)
{
    return (!name.empty() && (name[0] == '\\' || name[0] == '/')) || (name.size() >= 2 && name[1] == ':');
}

} // namespace

Object::Object() = default;

Object::~Object()
{
    Clear();
}

// Layers are deleted, the others released, since they may be shared with holders outside this
// object. Free then drops the pointers, so a second call finds empty lists and does nothing.
void Object::Clear()
{
    for (ObjectLayer* layer : m_layers)
        delete layer;
    m_layers.Free();
    for (Material* material : m_materials)
        material->Release();
    m_materials.Free();
    for (SubMaterial* subMaterial : m_subMaterials)
        subMaterial->Release();
    m_subMaterials.Free();
}

void Object::GetTextureFilenames(std::vector<std::string>& files) const
{
    static constexpr int32_t kFileSlots[] = {SurfaceProperties::kColourSlot, SurfaceProperties::kNormalMapSlot,
                                             SurfaceProperties::kDiffuseSlot, SurfaceProperties::kSpecularSlot};
    for (const Material* material : m_materials)
    {
        for (const SubMaterial* subMaterial : material->m_subMaterials)
        {
            for (const int32_t slot : kFileSlots)
            {
                const D3D11::Texture* texture = subMaterial->m_importedSurface.m_textures[slot].m_texture;
                if (!texture)
                    continue;
                const std::string& name = texture->GetName();
                if (name.empty() || name == kGeneratedDefaultTexture || name == kGeneratedDefaultNormalMap)
                    continue;
                // Names the caller already had in the list count as duplicates too, and the order
                // of first sight is kept.
                if (std::find(files.begin(), files.end(), name) == files.end())
                    files.push_back(name);
            }
        }
    }
}

void Object::GetTextureFilenames(std::vector<std::string>& files, const std::string& baseFolder) const
{
    // Gathered into a list of its own first, so that the comparison with the caller's entries is
    // made on the finished path and not on the bare name.
    std::vector<std::string> names;
    GetTextureFilenames(names);
    for (const std::string& name : names)
    {
        std::string file = name;
        if (!baseFolder.empty() && !IsFullPath(name))
        {
            const char last = baseFolder.back();
            // A separator is added only when the folder lacks one: "maps" and "wood.png" give
            // "maps\wood.png", while "maps/" gives "maps/wood.png".
            file = last == '\\' || last == '/' ? baseFolder + name : baseFolder + "\\" + name;
        }
        if (std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    }
}

ObjectLayer* Object::GetLayer(int32_t index) const
{
    return index >= 0 && index < m_layers.GetCount() ? m_layers[index] : nullptr;
}

ObjectLayer* Object::FindLayer(int32_t layerNumber) const
{
    for (ObjectLayer* layer : m_layers)
        if (layer->m_layerNumber == layerNumber)
            return layer;
    return nullptr;
}

// Sets the back pointer as well as the list entry; writing a layer goes through that pointer to
// turn sub-materials into positions. A null layer is ignored and returned as null.
ObjectLayer* Object::AddLayer(ObjectLayer* layer)
{
    if (!layer)
        return nullptr;
    layer->m_object = this;
    m_layers.Add(layer);
    return layer;
}

Material* Object::GetMaterial(int32_t index) const
{
    return index >= 0 && index < m_materials.GetCount() ? m_materials[index] : nullptr;
}

int32_t Object::FindMaterialIndex(const Material* material) const
{
    for (int32_t i = 0; i < m_materials.GetCount(); ++i)
        if (m_materials[i] == material)
            return i;
    return -1;
}

SubMaterial* Object::GetSubMaterial(int32_t index) const
{
    return index >= 0 && index < m_subMaterials.GetCount() ? m_subMaterials[index] : nullptr;
}

int32_t Object::FindSubMaterialIndex(const SubMaterial* subMaterial) const
{
    for (int32_t i = 0; i < m_subMaterials.GetCount(); ++i)
        if (m_subMaterials[i] == subMaterial)
            return i;
    return -1;
}

// Takes a reference for each list entry it makes, matching the one release per entry at teardown.
// Nothing is checked for duplicates: a sub-material shared by two added materials is listed twice,
// and the index lookup then answers with its first position.
void Object::AddMaterial(Material* material)
{
    if (!material)
        return;
    material->AddRef();
    m_materials.Add(material);
    for (SubMaterial* subMaterial : material->m_subMaterials)
    {
        subMaterial->AddRef();
        m_subMaterials.Add(subMaterial);
    }
}

} // namespace Halvenmark::HalvenmarkResource
