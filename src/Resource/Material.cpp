/*
 * Sets up and tears down sub-materials and the materials that group them. Texture references
 * belong to m_importedSurface alone, while sub-materials are counted: AddSubMaterial takes a
 * reference and the Material destructor gives it back.
 */
#include "Resource/Material.h"

#include "Base/LogMessage.h"
#include "Resource/BaseObjectLoaderHandler.h"

namespace Halvenmark::HalvenmarkResource {

SubMaterial::SubMaterial()
{
    m_blendFalloffTransform.SetIdentity();
}

SubMaterial::~SubMaterial()
{
    // Only the imported surface holds references; its copies borrow them.
    m_importedSurface.ReleaseTextures();
}

void SubMaterial::SetDefault(BaseObjectLoaderHandler& handler)
{
    m_name = "DefaultMaterial";
    m_sourceSurface = nullptr;
    m_importedSurface.SetDefaultTextures(handler);
    m_smoothingAngle = 90.0f;
    // Copied after the default textures are set, so that m_surface borrows the same ones.
    m_surface = m_importedSurface;
}

void SubMaterial::ResetBlend()
{
    m_blendTexture = nullptr;
    m_blendThreshold = 0.0f;
    m_blendSharpness = 10.0f;
    m_blendFalloffTransform.SetIdentity();
    m_blendFalloffPower = 1.0f;
    m_blendFalloffEnabled = 0;
}

Material::~Material()
{
    for (SubMaterial* subMaterial : m_subMaterials)
        subMaterial->Release();
    m_subMaterials.Free();
}

void Material::AddSubMaterial(SubMaterial* subMaterial)
{
    if (!subMaterial)
    {
        HM_REPORT(Core::Assert, "mat") << "a material takes no null sub-material";
        return;
    }
    // A sub-material added twice is held twice, matching the destructor's one Release per entry.
    subMaterial->AddRef();
    m_subMaterials.Add(subMaterial);
    if (m_subMaterials.GetCount() == 1)
    {
        m_alphaMode = subMaterial->m_surface.m_alphaMode;
        m_normalMapMode = subMaterial->m_surface.m_normalMapMode;
        m_castsShadows = subMaterial->m_surface.m_castsShadows;
        m_lit = subMaterial->m_surface.m_lit;
    }
}

} // namespace Halvenmark::HalvenmarkResource
