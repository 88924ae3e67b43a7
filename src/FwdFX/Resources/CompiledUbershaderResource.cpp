/*
 * Brings a file of precompiled shader variants into the shared shader and represents it in the
 * document as a resource. An import creates the resource, whose constructor makes the shader
 * instance; Load then passes that instance's shader and an open stream to the variant reader. The
 * importer supplies the path from its filename property and ends a failed read by dropping the
 * resource.
 */
#include "FwdFX/Resources/CompiledUbershaderResource.h"

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ShaderCompile.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

FwdCompiledUbershaderResource::FwdCompiledUbershaderResource(FXBase::ResourceImporter* importer)
    : FXBase::Resource(importer), m_shader(std::make_unique<Fwd::DefaultShaderInstance>())
{
}

FwdCompiledUbershaderResource::~FwdCompiledUbershaderResource() = default;

std::string FwdCompiledUbershaderResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

bool FwdCompiledUbershaderResource::Load(const std::string& path)
{
    // Stored before the file is opened, so GetName has the path even when the load fails.
    m_filename = path;
    Core::FileStream stream;
    if (!stream.Open(path))
        return false;
    return Fwd::ShaderVariantSet::Load(m_shader->Get(), stream);
}

LoadCompiledUbershaderResource::LoadCompiledUbershaderResource()
{
    AddStringProperty("", kFilenamePropertyName, "", &m_filenameValue);
}

bool LoadCompiledUbershaderResource::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource,
                                            int32_t /*flags*/)
{
    // Always where the last choice of this class was made, not beside the
    // resource's own file.
    return BrowseForFilename(dialog, resource, "Load Compiled Ubershader",
                             {{"Compiled Ubershader Files (*.ubc)", "*.ubc"}, {"All Files (*.*)", "*.*"}},
                             true);
}

void LoadCompiledUbershaderResource::GetFiles(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    // An unset name is skipped, so the list gains no empty path.
    if (!filename.empty())
        files.push_back(filename);
}

bool LoadCompiledUbershaderResource::OnImport(Core::Ref<FXBase::Resource>& out)
{
    ImportSteps::CheckDocument("LoadCompiledUbershaderResource");
    auto* resource = new FwdCompiledUbershaderResource(this);
    // The first reference of the new object passes to out before the load, so no return below has
    // to release it by hand.
    out.Reset(resource, Core::AdoptRef);
    const std::string filename = GetFilename();
    // No file yet: an empty set of variants.
    if (filename.empty() || resource->Load(filename))
        return true;
    // Reached only when a name is set and its load failed.
    return ImportSteps::EndFailedLoad(ImportSteps::FailurePolicy::kDrop, "LoadCompiledUbershaderResource",
                                      "unable to load compiled ubershader data: ", filename, out);
}

} // namespace Halvenmark::FwdFX
