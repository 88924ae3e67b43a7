/*
 * Carries a surface's material settings to the form the shaders read, in two steps with a
 * comparison between them. A record is filled from the surface, compared with other records so
 * that near-identical materials can share one entry, and finally converted into the shader
 * structure. Filling clears the texture index and converting copies it as it stands, so the index
 * has to be assigned between those two steps.
 */
#include "Fwd/Render/RenderMaterialRecord.h"

#include <cmath>
#include <iterator>

#include "Resource/SurfaceProperties.h"

namespace Halvenmark::Fwd {

namespace {

// The tolerance is absolute, whatever the size of the values, and a difference of exactly
// kTolerance already counts as different. A NaN on either side makes the test false, so a record
// holding one does not even equal itself.
bool Near(float a, float b)
{
    return std::fabs(a - b) < RenderMaterialRecord::kTolerance;
}

} // namespace

bool RenderMaterialRecord::Equals(const RenderMaterialRecord& other) const
{
    const float mine[] = {m_metallicness, m_roughness,    m_specularity,          m_specularAnisotropy,
                          m_luminosity,   m_glowiness,    m_density,              m_rimLightingFalloff,
                          m_rimLightingIntensity, m_bakedDiffuseIntensity};
    // Must list the fields in the same order as the array above, because the loop pairs them by
    // position.
    const float theirs[] = {other.m_metallicness, other.m_roughness,    other.m_specularity,
                            other.m_specularAnisotropy, other.m_luminosity, other.m_glowiness,
                            other.m_density,      other.m_rimLightingFalloff, other.m_rimLightingIntensity,
                            other.m_bakedDiffuseIntensity};
    for (size_t i = 0; i < std::size(mine); ++i)
        if (!Near(mine[i], theirs[i]))
            return false;
    // Switches and flags have to match exactly; the tolerance applies to the float values only.
    if (m_lit != other.m_lit || m_subsurfaceScatter != other.m_subsurfaceScatter || m_flags != other.m_flags ||
        m_reflections != other.m_reflections || m_refractions != other.m_refractions ||
        m_environmentMaps != other.m_environmentMaps || m_rimLighting != other.m_rimLighting ||
        m_useDiffuseMapAsAO != other.m_useDiffuseMapAsAO ||
        m_rimLightingUseMaterialColour != other.m_rimLightingUseMaterialColour)
        return false;
    // The specular colour's alpha is not part of the material.
    return Near(m_colour.x, other.m_colour.x) && Near(m_colour.y, other.m_colour.y) &&
           Near(m_colour.z, other.m_colour.z) && Near(m_colour.w, other.m_colour.w) &&
           Near(m_specularColour.x, other.m_specularColour.x) && Near(m_specularColour.y, other.m_specularColour.y) &&
           Near(m_specularColour.z, other.m_specularColour.z) && Near(m_rimColour.x, other.m_rimColour.x) &&
           Near(m_rimColour.y, other.m_rimColour.y) && Near(m_rimColour.z, other.m_rimColour.z) &&
           Near(m_rimColour.w, other.m_rimColour.w);
}

// Overwrites the fields listed here and leaves m_flags as it was, so a reused record keeps its old
// flags, which Equals compares.
void RenderMaterialRecord::SetFromSurface(const HalvenmarkResource::SurfaceProperties& surface)
{
    m_colour = surface.m_colour;
    m_specularColour = surface.m_specularColour;
    m_rimColour = surface.m_rimColour;
    m_metallicness = surface.m_metallicness;
    m_roughness = surface.m_roughness;
    m_specularity = surface.m_specularity;
    m_specularAnisotropy = surface.m_specularAnisotrophy;
    m_luminosity = surface.m_emissiveness;
    m_glowiness = surface.m_glowAmount;
    m_density = surface.m_density;
    m_rimLightingFalloff = surface.m_rimLightingFalloff;
    m_rimLightingIntensity = surface.m_rimLightingIntensity;
    m_bakedDiffuseIntensity = surface.m_bakedDiffuseIntensity;
    m_proceduralTransform = surface.m_proceduralTransform;
    m_colourTexture = surface.ColourTexture();
    m_lit = surface.m_lit;
    m_subsurfaceScatter = surface.m_subsurfaceScattering;
    m_reflections = surface.m_reflections;
    m_refractions = surface.m_refractions;
    m_environmentMaps = surface.m_environmentMapping;
    m_rimLighting = surface.m_rimLightingEnabled;
    m_useDiffuseMapAsAO = surface.m_useDiffuseMapAsAmbientOcclusion;
    m_rimLightingUseMaterialColour = surface.m_rimLightingUseMaterialColour;
    // -1 marks that no index has been assigned yet; an index from an earlier use of the record
    // must not survive a refill.
    m_textureIndex = -1;
}

void ConvertMaterialRecord(ShaderStructures::MaterialProperties& out, const RenderMaterialRecord& record)
{
    using namespace ShaderStructures;
    out.m_proceduralTransform = record.m_proceduralTransform;
    out.m_colour = record.m_colour;
    out.m_specularColour = record.m_specularColour;
    out.m_rimColour = record.m_rimColour;
    out.m_metallicness = record.m_metallicness;
    out.m_roughness = record.m_roughness;
    // The shader gets the square, so 0.5 arrives as 0.25, while Equals compares the unsquared
    // values.
    out.m_specularity = record.m_specularity * record.m_specularity;
    out.m_specularAnisotrophy = record.m_specularAnisotropy;
    out.m_luminosity = record.m_luminosity;
    out.m_glowiness = record.m_glowiness;
    // Negative densities become 0, and so does NaN, since its comparison is false.
    out.m_density = record.m_density > 0.0f ? record.m_density : 0.0f;
    out.m_rimLightingIntensity = record.m_rimLightingIntensity;
    out.m_rimLightingFalloff = record.m_rimLightingFalloff;
    // An index still at -1 wraps to 0xFFFFFFFF here.
    out.m_textureIndex = static_cast<uint32_t>(record.m_textureIndex);
    uint32_t flag = 0;
    // The position in this list is the bit number in m_flag, so reordering entries changes what
    // the shader reads. With only m_lit (bit 0) and m_reflections (bit 2) set, the flag is 1 + 4 =
    // 5.
    const int32_t switches[] = {record.m_lit,        record.m_subsurfaceScatter, record.m_reflections,
                                record.m_refractions, record.m_environmentMaps,  record.m_rimLighting,
                                record.m_useDiffuseMapAsAO, record.m_rimLightingUseMaterialColour};
    // The bound has to follow the length of the list above.
    for (uint32_t bit = 0; bit < 8; ++bit)
        if (switches[bit])
            flag |= 1u << bit;
    out.m_flag = flag;
    out.m_bakedDiffuseIntensity = record.m_bakedDiffuseIntensity;
}

} // namespace Halvenmark::Fwd
