/*
 * Answers questions from the property editor for a group of meshing root nodes, using nothing but
 * the kind of query and the property's name. QueryMeshingRootProperty picks one answer function by
 * kind; that function compares the name with fixed tables and fills in the matching field of the
 * query. No state is kept, so the result depends on the query alone. A false return leaves the
 * query as it was, ready for another handler.
 */
#include "FwdFX/Meshing/MeshingRootPropertyAnswers.h"

#include <cstddef>
#include <string>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace MeshingRootAnswers {

using WrapperQueries::Option;

// The on/off settings offered as "No" and "Yes". All but "Lit" show as a
// choice list.
constexpr const char* kNoYesSettings[] = {
    "Sort Particles",
    "Lit",
    "Cast Shadows",
    "Colours Enabled",
    "Environment Maps Enabled",
    "Use Texture Page",
    "Mipmap Enabled",
    "Motion Blur Stretch Enabled",
    "Sort In Background",
    "Ambient Occlusion Enabled",
    "Reflections Enabled",
    "Tessellation Enabled",
    "Alpha Blend",
    "Refraction Enabled",
};
// Named apart so that AnswerWidget can exclude it: "Lit" still gets its "No" and "Yes" options,
// but a widget query for it returns false.
constexpr const char* kUnlistedNoYesSetting = "Lit";

// In each option the number is the property's value and the text is its label, so renumbering an
// entry changes what existing values mean.
constexpr Option kMeshingModes[] = {{0, "Distances"}, {1, "Potentials"}};
constexpr Option kBlendModes[] = {{0, "Linear"}, {1, "Additive"}, {2, "Subtractive"}};
// Offered for width, height and depth alike. The list is wider than the sides of the voxel and
// volume roots and includes steps such as 192 and 384 that are not powers of two.
constexpr Option kGridSizes[] = {{64, "64"},     {128, "128"},   {192, "192"},  {256, "256"},
                                 {384, "384"},   {448, "448"},   {512, "512"},  {768, "768"},
                                 {1024, "1024"}, {1536, "1536"}, {2048, "2048"}};
constexpr Option kRenderModes[] = {{0, "Normal"}, {1, "Post Processed"}};
constexpr Option kMeshGenerationMethods[] = {
    {0, "Marching Cubes"}, {1, "Surface Nets"}, {2, "Sparse Octree Surface Nets"}};

// Choices whose widget is a list besides the on/off settings.
constexpr const char* kListSettings[] = {"Meshing Mode", "Emitter Type", "Blend Mode", "Grid Resolution",
                                         "Grid Width",   "Grid Height",  "Grid Depth", "Render Mode",
                                         "Mesh Generation Method"};

constexpr const char* kShaderResourceClass = "758CADC4-212C-43dc-BC58-25A46F00C252";
constexpr const char* kImageResourceClass = "D0A4CD06-9DB6-4a28-BF94-810233742698";

// The array is taken by reference so that N is deduced and a table can grow without a separate
// count. Comparing with a std::string compares the characters, not the pointers, and is
// case-sensitive.
template <size_t N>
bool Lists(const char* const (&names)[N], const std::string& name)
{
    for (const char* candidate : names)
        if (name == candidate)
            return true;
    return false;
}

bool AnswerLabels(FXBase::PropertyQuery& query, const std::string& name)
{
    if (name != "Screen Size Limits")
        return false;
    // Assigns the whole list, replacing any labels already there, whereas the option and resource
    // class answers append.
    query.m_channelLabels = {"Min", "Max"};
    return true;
}

bool AnswerOptions(FXBase::PropertyQuery& query, const std::string& name)
{
    // "Emitter Type" and "Grid Resolution" appear in kListSettings but have no branch here. They
    // get a list widget, while their options query returns false and goes on to the caller.
    if (Lists(kNoYesSettings, name))
        WrapperQueries::AppendOptions(query, WrapperQueries::kNoYes);
    else if (name == "Meshing Mode")
        WrapperQueries::AppendOptions(query, kMeshingModes);
    else if (name == "Blend Mode")
        WrapperQueries::AppendOptions(query, kBlendModes);
    else if (name == "Grid Width" || name == "Grid Height" || name == "Grid Depth")
        WrapperQueries::AppendOptions(query, kGridSizes);
    else if (name == "Render Mode")
        WrapperQueries::AppendOptions(query, kRenderModes);
    else if (name == "Mesh Generation Method")
        WrapperQueries::AppendOptions(query, kMeshGenerationMethods);
    else
        return false;
    return true;
}

bool AnswerWidget(FXBase::PropertyQuery& query, const std::string& name)
{
    // The three branches name different widgets, so a property must match just one. "Optimise
    // Field Generation" is drawn as a switch and is therefore absent from the "No" and "Yes"
    // table.
    if (name == "Material Colour" || name == "Shadow Tint Colour" || name == "Colour")
        query.m_widget = FXBase::kWidgetColour;
    else if (name == "Optimise Field Generation")
        query.m_widget = WrapperQueries::kWidgetSwitch;
    else if (Lists(kListSettings, name) || (Lists(kNoYesSettings, name) && name != kUnlistedNoYesSetting))
        query.m_widget = FXBase::kWidgetChoice;
    else
        return false;
    return true;
}

// Appends one class id per property: the four shader slots share the shader class and "Texture"
// takes the image class.
bool AnswerResourceClass(FXBase::PropertyQuery& query, const std::string& name)
{
    if (name == "Generator Shader" || name == "Marching Cubes Shader" || name == "Lighting Shader" ||
        name == "Render Shader")
        query.m_resourceClassIds.push_back(kShaderResourceClass);
    else if (name == "Texture")
        query.m_resourceClassIds.push_back(kImageResourceClass);
    else
        return false;
    return true;
}

// The flag is only ever set to true. For other names it is left untouched, and the false return
// tells the caller that nothing was decided.
bool AnswerCurve(FXBase::PropertyQuery& query, const std::string& name)
{
    if (name != "Particle Scale Coeffs" && name != "Size Randomisation Coeffs" && name != "Material Fresnel Envelope")
        return false;
    query.m_kind11Flag = true;
    return true;
}

} // namespace MeshingRootAnswers

bool QueryMeshingRootProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    // An empty name can match no table entry, so the search stops before the kind is looked at.
    if (name.empty())
        return false;
    switch (query.m_kind)
    {
    case FXBase::kQueryChannelLabels:
        return MeshingRootAnswers::AnswerLabels(query, name);
    case FXBase::kQueryOptions:
        return MeshingRootAnswers::AnswerOptions(query, name);
    case FXBase::kQueryWidget:
        return MeshingRootAnswers::AnswerWidget(query, name);
    case FXBase::kQueryResourceClasses:
        return MeshingRootAnswers::AnswerResourceClass(query, name);
    case FXBase::kQueryCurvePreview:
        return MeshingRootAnswers::AnswerCurve(query, name);
    default:
        // Kinds without an answer function end here, so a new kind needs both a case and a
        // function.
        return false;
    }
}

} // namespace Halvenmark::FwdFX
