#pragma once

#include <cstdint>

#include "Base/RefCounter.h"
#include "Core/System/Array.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::Fwd {
class Shader;
}

namespace Halvenmark::HalvenmarkResource {

class Object;
class ObjectFileReader;

// What a mesh points to: a group of sub-materials, one reference held on
// each, and four modes copied from the first one added.
class Material : public Core::RefCounter
{
public:
    Material() = default;
    // Releases the sub-materials.
    ~Material() override;

    // Appends the sub-material with a reference of its own; the first one
    // added gives the material its alpha mode, normal map mode, shadow and
    // lit switches. Null is reported and changes nothing.
    void AddSubMaterial(SubMaterial* subMaterial);

    int32_t GetNumSubMaterials() const { return m_subMaterials.GetCount(); }
    // Null outside the range.
    SubMaterial* GetSubMaterial(int32_t index) const
    {
        return index >= 0 && index < m_subMaterials.GetCount() ? m_subMaterials[index] : nullptr;
    }

    // The material record of the object file: the positions of the
    // sub-materials in the object's list (-1 for one not there), then the
    // four modes.
    bool Write(Core::Stream& stream, const Object& object) const;
    // Reads a record; positions refer to the sub-materials given. A
    // position outside them is an error. False, changing nothing, on a
    // record cut short or a bad position.
    bool Read(ObjectFileReader& reader, const Core::Array<SubMaterial*>& subMaterials);

    Core::Array<SubMaterial*> m_subMaterials;
    int32_t m_alphaMode = 0;
    int32_t m_normalMapMode = 0;
    int32_t m_castsShadows = 0;
    int32_t m_lit = 0;
    // (render elements' block) The uber-shader the material's meshes draw
    // with; null until the renderer sets one. Not owned.
    Halvenmark::Fwd::Shader* m_uberShader = nullptr;
    Halvenmark::Fwd::Shader* GetShader() const { return m_uberShader; }
    void SetShader(Halvenmark::Fwd::Shader* shader) { m_uberShader = shader; }
    // (end of the render elements' block)
};

} // namespace Halvenmark::HalvenmarkResource
