#pragma once

#include <string>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/FileResourceImporter.h"
#include "Fwd/Objects/IESLightFile.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::FwdFX {

// An IES light profile: the loaded profile (null until one is read) whose
// lookup texture lights take.
class FwdIESProfileResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "46090D0A-7CF9-47CE-948C-787EB36A84D4";

    explicit FwdIESProfileResource(FXBase::ResourceImporter* importer);
    ~FwdIESProfileResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "IES Light Profile"; }
    int32_t GetCategory() const override { return kCategoryProfile; }

    // Reads the profile into a new one; on failure none is held.
    bool Load(const std::string& path);
    // The lookup texture of the loaded profile; null without one.
    D3D11::Texture* GetProfileTexture() const;

    std::string m_filename;
    Core::Ref<Fwd::IESLightFile> m_profile;
};

// The "IES Light Profile" importer: one "Filename".
class LoadIESLightProfile : public DialogFileResourceImporter<FwdIESProfileResource>
{
public:
    LoadIESLightProfile();
    ~LoadIESLightProfile() override;
};

} // namespace Halvenmark::FwdFX
