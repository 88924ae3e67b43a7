#pragma once

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::Fwd {
class BaseShader;
}

namespace Halvenmark::FwdFX {

class LoadShader;

// A shader resource as the nodes that take one see it: the engine effect it
// yields, or null while it has none. The root of a 3D layer reads it from
// its "Shader", "Shadow Shader" and "Raytrace Lighting Shader" properties,
// the custom-shader post effect runs it over a layer. The effect is compiled
// once, by the importer; editing the file needs a new import.
class ShaderResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";

    explicit ShaderResource(FXBase::ResourceImporter* importer = nullptr);
    ~ShaderResource() override;

    const char* GetClassId() const override { return kClassId; }
    // The effect's file path without its drive; without an effect an
    // assertion-severity report and "".
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Shader"; }
    int32_t GetCategory() const override { return kCategoryShader; }

    Fwd::BaseShader* GetShaderInstance() const { return m_shader.Get(); }
    // Drops the held effect and takes a reference of its own on the new one
    // (null holds none); always true.
    bool SetShader(Fwd::BaseShader* shader);
    void SetShaderInstance(Fwd::BaseShader* shader) { (void)SetShader(shader); }

private:
    Core::Ref<Fwd::BaseShader> m_shader;
};

// The "Shader" importer: compiles the effect file named in "Filename" once.
// A file that does not compile makes no resource and no report; the
// compiler's message stays in the importer's error text for the editor.
class LoadShader : public FXBase::ResourceImporter
{
public:
    static constexpr const char* kImporterClassId = "CB0D815D-6F29-48da-94B3-19DB42635E55";

    LoadShader();
    ~LoadShader() override;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    bool AcceptsExtension(const std::string& extension) const override;
    void GetFiles(std::vector<std::string>& files) const override;

    // The resource of the last import that compiled, while it lives; the
    // resource owns this importer, not the reverse.
    ShaderResource* GetResource() const { return m_resource; }
    void ForgetResource(const ShaderResource* resource);

protected:
    // An empty "Filename" answers true without a resource: there is nothing
    // to add to the document.
    bool OnImport(Core::Ref<FXBase::Resource>& out) override;

private:
    ShaderResource* m_resource = nullptr;
};

// The engine effect a resource held by a property yields: null for an
// empty property and for a resource of another class.
Fwd::BaseShader* ShaderInstanceOf(FXBase::Resource* resource);

} // namespace Halvenmark::FwdFX
