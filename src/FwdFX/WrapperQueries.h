#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"

// Small helpers the wrapper bases share when they declare their properties
// and answer property queries.
namespace Halvenmark::FwdFX::WrapperQueries {

// The property group nearly every wrapper declares its settings in, and
// those that wrappers of several kinds share.
inline constexpr const char* kAttributes = "Attributes";
inline constexpr const char* kCrop = "Crop";
inline constexpr const char* kMaterial = "Material";
inline constexpr const char* kRendering = "Rendering";
inline constexpr const char* kUvTransform = "UV Transform";
inline constexpr const char* kVideo = "Video";

// Editor controls beyond those the property layer names.
constexpr int32_t kWidgetSwitch = 7;
constexpr int32_t kWidgetCurve = 12;

// The class id of shader resources, the only resources "Shader" takes.
constexpr const char* kShaderResourceClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";

using Option = std::pair<int32_t, const char*>;

// The name of the property a query is about; empty for none.
inline std::string NameOf(const FXBase::PropertyQuery& query)
{
    return query.m_property ? query.m_property->GetName() : std::string();
}

// A "Shader" property takes shader resources only; false for any other
// property, so the caller answers it.
inline bool AppendShaderClass(FXBase::PropertyQuery& query, const std::string& name)
{
    if (name != "Shader")
        return false;
    query.m_resourceClassIds.push_back(kShaderResourceClassId);
    return true;
}

// The shader-only resource class of "Shader"; false for any other property
// or query, so the caller answers it.
inline bool AnswerShaderClass(FXBase::PropertyQuery& query)
{
    return query.m_kind == FXBase::kQueryResourceClasses && AppendShaderClass(query, NameOf(query));
}

// A camera's clip distances: "Near Clip" from 0.0001 to 10000, "Far Clip"
// to 100000; false for any other property, so the caller answers it.
inline bool AnswerClipRange(FXBase::PropertyQuery& query, const std::string& name)
{
    if (name != "Near Clip" && name != "Far Clip")
        return false;
    query.m_min = 0.0001f;
    query.m_max = name == "Near Clip" ? 10000.0f : 100000.0f;
    return true;
}

// The widget of a property that is a choice list or a switch; false for
// one that is neither, so the caller answers it.
inline bool AnswerChoiceOrSwitchWidget(FXBase::PropertyQuery& query, bool list, bool checkBox)
{
    if (!list && !checkBox)
        return false;
    query.m_widget = list ? FXBase::kWidgetChoice : kWidgetSwitch;
    return true;
}

inline bool InGroup(const FXBase::Property& property, const char* group)
{
    const FXBase::PropertyGroup* parent = property.GetParentGroup();
    return parent && parent->GetName() == group;
}

inline bool IsOneOf(const std::string& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names)
    {
        if (name == candidate)
            return true;
    }
    return false;
}

// The shader-only resource class of every named effect property, for
// wrappers with more than one; false for any other property or query, so
// the caller answers it.
inline bool AnswerShaderClassOf(FXBase::PropertyQuery& query, std::initializer_list<const char*> names)
{
    if (query.m_kind != FXBase::kQueryResourceClasses || !IsOneOf(NameOf(query), names))
        return false;
    query.m_resourceClassIds.push_back(kShaderResourceClassId);
    return true;
}

inline void AppendOptions(FXBase::PropertyQuery& query, std::span<const Option> options)
{
    for (const Option& option : options)
        query.m_options.push_back(FXBase::PropertyOption{option.first, std::string(), option.second});
}

template <size_t N>
void AppendOptions(FXBase::PropertyQuery& query, const Option (&options)[N])
{
    AppendOptions(query, std::span<const Option>(options));
}

// The item list of the named property; false for any other property or
// query, so the caller answers it.
template <size_t N>
bool AnswerOptions(FXBase::PropertyQuery& query, const char* name, const Option (&options)[N])
{
    if (query.m_kind != FXBase::kQueryOptions || !query.m_property || query.m_property->GetName() != name)
        return false;
    AppendOptions(query, options);
    return true;
}

// An enumerated setting: an integer property shown as a drop-down list of
// these labels.
struct ChoiceProperty
{
    const char* name;
    std::span<const Option> options;
};

// Answers the list and widget queries of the named choices; false for any
// other property or query.
inline bool AnswerChoice(FXBase::PropertyQuery& query, std::span<const ChoiceProperty> choices)
{
    if (query.m_kind != FXBase::kQueryOptions && query.m_kind != FXBase::kQueryWidget)
        return false;
    const std::string name = NameOf(query);
    for (const ChoiceProperty& choice : choices)
    {
        if (name != choice.name)
            continue;
        if (query.m_kind == FXBase::kQueryWidget)
            query.m_widget = FXBase::kWidgetChoice;
        else
            AppendOptions(query, choice.options);
        return true;
    }
    return false;
}

// The editor control of the named properties; false for any other
// property or query.
inline bool AnswerWidget(FXBase::PropertyQuery& query, int32_t widget, std::initializer_list<const char*> names)
{
    if (query.m_kind != FXBase::kQueryWidget || !IsOneOf(NameOf(query), names))
        return false;
    query.m_widget = widget;
    return true;
}

// The on/off widget of the named integer switches; false for any other
// property or query.
inline bool AnswerSwitch(FXBase::PropertyQuery& query, std::initializer_list<const char*> switches)
{
    return AnswerWidget(query, kWidgetSwitch, switches);
}

// The range query of the named property with these bounds; false for any
// other property or query.
inline bool AnswerRange(FXBase::PropertyQuery& query, const char* name, float min, float max)
{
    if (query.m_kind != FXBase::kQueryRange || NameOf(query) != name)
        return false;
    query.m_min = min;
    query.m_max = max;
    return true;
}

// The ten blend modes of image effects and generators.
inline constexpr Option kBlendModes[] = {
    {0, "Solid"}, {1, "Blend"}, {2, "Additive"}, {3, "Subtractive"}, {4, "Multiply"},
    {5, "Max"},   {6, "Min"},   {7, "Screen"},   {8, "Light"},       {9, "Pre-Mul Blend"},
};

// How a value modifier combines its value with the parameter it drives.
inline constexpr Option kNoYes[] = {{0, "No"}, {1, "Yes"}};
inline constexpr Option kModifierOperations[] = {{0, "Add"}, {1, "Subtract"}, {2, "Multiply"}, {3, "Replace"}};

inline constexpr Option kUpdateTimeModes[] = {{0, "Locked To Timecode"}, {1, "Running / Loopable"}};

} // namespace Halvenmark::FwdFX::WrapperQueries
