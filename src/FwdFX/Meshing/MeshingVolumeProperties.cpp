/*
 * Holds the settings that several volume-based wrappers have in common and carries them between
 * the document and the engine. A wrapper declares the leading properties, adds its own, then
 * declares the shader; later it copies the values over and forwards its queries to Query. Property
 * names for the grid are built from a prefix given at construction, so declaring and querying both
 * go through GridName. Stored grid sizes stay as they are and are rounded only when read for the
 * engine.
 */
#include "FwdFX/Meshing/MeshingVolumeProperties.h"

#include <cstdlib>

#include "FXBase/Document/Effect.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "FwdFX/MeshingPrimitiveProperties.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::Option;

constexpr Option kFillModes[] = {{0, "Filled"}, {1, "Shell"}};
using WrapperQueries::kAttributes;

} // namespace

// For 100 among 16, 32, 64, 128 and 256, the distances to 64 and 128 are 36 and 28, so the result
// is 128. For 96 both are 32, and the strict comparison keeps the earlier 64. Zero and negative
// values give 16.
uint32_t MeshingGridSizes::Nearest(int32_t stored, std::span<const int32_t> offered)
{
    // Needs at least one offered size, since front() on an empty span is undefined. Ties go to the
    // smaller size only while the list is in ascending order.
    int32_t best = offered.front();
    // The subtraction is done in 64 bits because a stored value near the lower int32_t limit would
    // overflow in 32.
    for (int32_t size : offered)
        if (std::abs(int64_t(size) - stored) < std::abs(int64_t(best) - stored))
            best = size;
    return uint32_t(best);
}

void MeshingGridSizes::AppendOptions(FXBase::PropertyQuery& query, std::span<const int32_t> offered)
{
    for (int32_t size : offered)
        query.m_options.push_back(FXBase::PropertyOption{size, std::string(), std::to_string(size)});
}

// The prefix is copied into a string, but the span only refers to the mode list, so that array
// must outlive this object.
MeshingVolumeProperties::MeshingVolumeProperties(const char* gridPrefix, std::span<const int32_t> csgModes)
    : m_gridPrefix(gridPrefix), m_csgModes(csgModes)
{
}

// Joins the parts without a separator, so any space between them has to be part of the prefix.
std::string MeshingVolumeProperties::GridName(const char* axis) const
{
    return m_gridPrefix + axis;
}

// The owner is given the addresses of these members, so this object must stay in place while the
// properties are in use.
void MeshingVolumeProperties::DeclareLeading(FXBase::Effect& owner)
{
    owner.AddFloatProperty(kAttributes, "Distance Offset", "0", &m_distanceOffset);
    owner.AddIntProperty(kAttributes, "CSG Mode", "1", &m_csgMode);
    owner.AddIntProperty(kAttributes, "Fill Mode", "0", &m_fillMode);
    owner.AddFloatProperty(kAttributes, "Shell Thickness", "0.05", &m_shellThickness);
    owner.AddIntProperty(kAttributes, GridName("Width"), "128", &m_gridWidth);
    owner.AddIntProperty(kAttributes, GridName("Height"), "128", &m_gridHeight);
    owner.AddIntProperty(kAttributes, GridName("Depth"), "128", &m_gridDepth);
    owner.AddFloatProperty(kAttributes, "CSG Blend Weight", "1", &m_csgBlendWeight);
    owner.AddFloatProperty(kAttributes, "Material Colour", "1,1,1,1", m_materialColour);
    owner.AddStringProperty(kAttributes, "Custom CSG Code", "", &m_customCsgCode);
}

void MeshingVolumeProperties::DeclareShader(FXBase::Effect& owner)
{
    owner.AddResourceProperty(kAttributes, kSdfShader, "0", &m_shader);
}

void MeshingVolumeProperties::ApplyCommon(Fwd::MeshingBaseNode& engine) const
{
    engine.m_csgMode = m_csgMode;
    engine.m_customCsgCode = m_customCsgCode;
}

Fwd::BaseShader* MeshingVolumeProperties::Shader() const
{
    return ShaderInstanceOf(m_shader);
}

void MeshingVolumeProperties::CopyColour(Fwd::MeshingBaseNode& engine) const
{
    for (int c = 0; c < 4; ++c)
        engine.m_materialColour[c] = m_materialColour[c];
}

bool MeshingVolumeProperties::Query(FXBase::PropertyQuery& query) const
{
    if (!query.m_property)
        return false;
    const std::string& name = query.m_property->GetName();
    // Compared through GridName because the prefix differs between wrappers; a literal name here
    // would miss some of them.
    const bool grid = name == GridName("Width") || name == GridName("Height") || name == GridName("Depth");
    const bool choice = grid || name == "CSG Mode" || name == "Fill Mode";
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (grid)
            MeshingGridSizes::AppendOptions(query, MeshingGridSizes::kVolume);
        else if (name == "Fill Mode")
            WrapperQueries::AppendOptions(query, kFillModes);
        else if (name == "CSG Mode")
        {
            // Options follow the order of m_csgModes, and a mode with no entry in the shared table
            // is skipped silently.
            for (int32_t mode : m_csgModes)
                for (const Option& option : MeshingPrimitiveProperties::CsgModeOptions())
                    if (option.first == mode)
                        WrapperQueries::AppendOptions(query, std::span<const Option>(&option, 1));
        }
        else
            return false;
        return true;
    case FXBase::kQueryWidget:
        if (name == "Material Colour")
            query.m_widget = FXBase::kWidgetColour;
        else if (choice)
            query.m_widget = FXBase::kWidgetChoice;
        else
            return false;
        return true;
    case FXBase::kQueryResourceClasses:
        if (name != kSdfShader)
            return false;
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
        return true;
    default:
        return false;
    }
}

} // namespace Halvenmark::FwdFX
