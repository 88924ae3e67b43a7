#pragma once

#include <string>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"

namespace Halvenmark::Fwd {
class BaseShader;
}

namespace Halvenmark::FwdFX {

// A shader resource as the nodes that take one see it: the engine effect it
// yields, or null while it has none. The root of a 3D layer reads it from
// its "Shader", "Shadow Shader" and "Raytrace Lighting Shader" properties.
// Loading the effect file is the resource importer's; this holds the
// result.
class ShaderResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";

    explicit ShaderResource(FXBase::ResourceImporter* importer = nullptr);
    ~ShaderResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override { return m_name; }
    std::string GetTypeName() const override { return "Shader"; }
    int32_t GetCategory() const override { return kCategoryShader; }

    Fwd::BaseShader* GetShaderInstance() const { return m_shader.Get(); }
    // Takes a reference of its own; null drops the held one.
    void SetShaderInstance(Fwd::BaseShader* shader);
    void SetName(const std::string& name) { m_name = name; }

private:
    Core::Ref<Fwd::BaseShader> m_shader;
    std::string m_name;
};

// The engine effect a resource held by a property yields: null for an
// empty property and for a resource of another class.
Fwd::BaseShader* ShaderInstanceOf(FXBase::Resource* resource);

} // namespace Halvenmark::FwdFX
