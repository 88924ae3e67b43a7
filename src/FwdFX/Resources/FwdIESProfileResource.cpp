#include "FwdFX/Resources/FwdIESProfileResource.h"

#include "Core/System/StringUtils.h"
#include "D3D11/Texture.h"

namespace Halvenmark::FwdFX {

FwdIESProfileResource::FwdIESProfileResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdIESProfileResource::~FwdIESProfileResource() = default;

std::string FwdIESProfileResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

bool FwdIESProfileResource::Load(const std::string& path)
{
    m_filename = path;
    m_profile = Core::MakeRefAdopted(new Fwd::IESLightFile());
    if (m_profile->Load(path))
        return true;
    m_profile = nullptr;
    return false;
}

D3D11::Texture* FwdIESProfileResource::GetProfileTexture() const
{
    return m_profile ? m_profile->m_profileTexture.Get() : nullptr;
}

LoadIESLightProfile::LoadIESLightProfile()
    : DialogFileResourceImporter("LoadIESLightProfile", "unable to load IES Light profile: ",
                                 {"Load IES Light Profile", {"IES Light Profiles (*.ies)", "*.ies"}, {".ies"}})
{
}

LoadIESLightProfile::~LoadIESLightProfile() = default;

} // namespace Halvenmark::FwdFX
