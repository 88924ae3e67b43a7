#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Resource/SurfaceProperties.h"

namespace Halvenmark::Fwd {
class Shader;
}

namespace Halvenmark::HalvenmarkResource {

// Stand-in of the object-resource family's sub-material: its surface, its
// normal-map and alpha modes and an optional secondary surface with its own
// settings. The family's own sub-material replaces it.
class SubMaterial
{
public:
    SurfaceProperties m_surface;
    // 0 none, 1 tangent space, 2 object space.
    int32_t m_normalMapMode = 0;
    // 0 opaque, 1 alpha dither, 2 transparent.
    int32_t m_alphaMode = 0;

    // Null when the sub-material has no secondary surface.
    std::unique_ptr<SurfaceProperties> m_secondarySurface;
    int32_t m_secondaryNormalMapMode = 0;
    int32_t m_secondaryAlphaMode = 0;
};

// Stand-in of the object-resource family's material: its sub-materials, its
// uber-shader, its modes and two surface records: the base one as loaded
// and the working copy that drawing uses. The family's own material
// replaces it.
class Material
{
public:
    int32_t GetNumSubMaterials() const { return static_cast<int32_t>(m_subMaterials.size()); }
    // Null outside the range.
    SubMaterial* GetSubMaterial(int32_t index) const
    {
        return index >= 0 && index < GetNumSubMaterials() ? m_subMaterials[static_cast<size_t>(index)].get()
                                                          : nullptr;
    }
    SubMaterial* AddSubMaterial()
    {
        m_subMaterials.push_back(std::make_unique<SubMaterial>());
        return m_subMaterials.back().get();
    }

    // The uber-shader is not owned; null when the material has none.
    Fwd::Shader* GetUberShader() const { return m_uberShader; }
    void SetUberShader(Fwd::Shader* shader) { m_uberShader = shader; }

    std::vector<std::unique_ptr<SubMaterial>> m_subMaterials;
    Fwd::Shader* m_uberShader = nullptr;
    // 0 opaque, 1 alpha dither, 2 transparent.
    int32_t m_alphaMode = 0;
    // 0 none, 1 tangent space, 2 object space.
    int32_t m_normalMapMode = 0;
    SurfaceProperties m_baseSurface;
    // Its colour (four floats) is the working material colour.
    SurfaceProperties m_workingSurface;
};

} // namespace Halvenmark::HalvenmarkResource
