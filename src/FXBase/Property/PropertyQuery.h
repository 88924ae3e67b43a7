#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::FXBase {

class Property;

// What a property's owner is asked about one of its properties.
enum PropertyQueryKind : int32_t
{
    kQueryChannelLabels = 1,
    kQueryOptions = 2,
    kQueryAnimatable = 3,
    kQueryWidget = 4,
    kQueryHandled = 5,
    kQueryRange = 6,
    kQueryResourceClasses = 7,
    kQueryDefaultColours = 8,
    kQueryStep = 9,
    kQueryCurvePreview = 11,
    kQueryFlag12 = 12,
    kQueryComputedValue = 13,
    kQueryFlag14 = 14,
    kQueryExposable = 15,
    kQueryPreviewRange = 16,
    kQueryIsAngle = 17,
};

// Editor controls answered for kind 4.
enum PropertyWidget : int32_t
{
    kWidgetColour = 1,
    kWidgetChoice = 3,
    kWidgetNumber = 4,
    kWidgetText = 5,
    kWidgetNoCopyNotify = 8,
    kWidgetTime = 9,
};

struct PropertyOption
{
    int32_t value = 0;
    std::string key;
    std::string label;
};

// The record of one question to a property's owner: the asker fills in the
// kind and the property, the owner the field of that kind, and the query
// answers true when the kind was answered.
struct PropertyQuery
{
    int32_t m_kind = 0;
    Property* m_property = nullptr;
    std::vector<std::string> m_resourceClassIds;
    std::vector<std::string> m_channelLabels;
    std::vector<PropertyOption> m_options;
    bool m_animatable = false;
    bool m_isAngle = false;
    int32_t m_widget = 0;
    float m_min = FLT_MIN;
    float m_max = FLT_MAX;
    float m_step = 1.0f;
    std::vector<std::array<float, 4>> m_defaultColours;
    std::vector<std::array<float, 2>> m_previewPoints;
    int32_t m_previewReserved = 0;
    double m_previewStart = 0.0;
    double m_previewEnd = 0.0;
    int32_t m_previewExtra[4] = {};
    bool m_kind11Flag = false;
    bool m_kind12Flag = true;
    bool m_kind13Flag = false;
    bool m_kind14Flag = true;
    bool m_kind15Flag = true;
    bool m_kind16Flag = true;
};

// The channel labels an owner answers unless it names them itself: the
// property's name for one channel, "ch-1", "ch-2", ... for more.
void AnswerDefaultChannelLabels(PropertyQuery& query, const Property& property);

} // namespace Halvenmark::FXBase
