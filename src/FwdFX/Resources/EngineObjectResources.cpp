/*
 * Compiles an effect file into an engine shader and wraps it in a resource that nodes can query.
 * The importer compiles first and creates the resource only on success, so an imported resource
 * starts out with a shader. The two point at each other: the importer keeps a plain pointer to its
 * latest resource, and the resource clears it on destruction through ForgetResource.
 */
#include "FwdFX/Resources/EngineObjectResources.h"

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ShaderInclude.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

ShaderResource::ShaderResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

ShaderResource::~ShaderResource()
{
    // The importer's pointer holds no reference and would dangle after this. The cast also covers
    // a resource made without an importer.
    if (auto* importer = dynamic_cast<LoadShader*>(GetImporter()))
        importer->ForgetResource(this);
}

std::string ShaderResource::GetName() const
{
    if (!m_shader)
    {
        Core::LogMessage(Core::Assert, "ShaderResource", __LINE__, "false").Stream() << "invalid shader";
        return {};
    }
    return Core::GetPathWithoutDrive(m_shader->GetFileName());
}

bool ShaderResource::SetShader(Fwd::BaseShader* shader)
{
    m_shader.Reset(shader);
    return true;
}

Fwd::BaseShader* ShaderInstanceOf(FXBase::Resource* resource)
{
    const auto* shader = dynamic_cast<const ShaderResource*>(resource);
    return shader ? shader->GetShaderInstance() : nullptr;
}

// ---- Importer --------------------------------------------------------------------------

LoadShader::LoadShader()
{
    AddStringProperty("", kFilenamePropertyName, "", nullptr);
}

LoadShader::~LoadShader() = default;

void LoadShader::ForgetResource(const ShaderResource* resource)
{
    // An older resource may die after a newer import has replaced it here; the comparison keeps
    // the newer pointer intact.
    if (m_resource == resource)
        m_resource = nullptr;
}

bool LoadShader::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load Shader",
                             {{"Shader Files (*.fx)", "*.fx"}, {"All Files (*,*)", "*.*"}});
}

bool LoadShader::AcceptsExtension(const std::string& extension) const
{
    return Core::CompareNoCase(extension, ".fx") == 0;
}

void LoadShader::GetFiles(std::vector<std::string>& files) const
{
    ImportSteps::ListFiles(ImportSteps::FileListForm::kFilename, *this, {}, files);
}

bool LoadShader::OnImport(Core::Ref<FXBase::Resource>& out)
{
    ImportSteps::CheckDocument("LoadShader");
    // Cleared first, so both the empty name and a failed compile return with no resource in out.
    out.Reset();
    const std::string filename = GetFilename();
    if (filename.empty())
        return true;
    // The engine's embedded headers are the only includes a user's effect
    // may name: it cannot read other files through an include.
    Fwd::ShaderInclude includes;
    auto shader = Core::MakeRefAdopted(new Fwd::BaseShader());
    if (!shader->CreateFromFile(filename, &includes, nullptr, 0))
    {
        // The message is taken now because the local reference to the shader ends with this
        // return.
        SetErrorText(shader->GetLastError());
        return false;
    }
    auto resource = Core::MakeRefAdopted(new ShaderResource(this));
    (void)resource->SetShader(shader.Get());
    // Set only after a successful compile; a failed import leaves the earlier pointer as it was.
    m_resource = resource.Get();
    out = resource;
    return true;
}

} // namespace Halvenmark::FwdFX
