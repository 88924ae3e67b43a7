#pragma once

#include <cstdint>
#include <initializer_list>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

// What the colour keys' wrappers answer alike: the HSV comparison switch
// decides whether the RGB tolerance or the three HSV tolerances can be
// edited.
namespace Halvenmark::FwdFX::ColourKeyWrappers {

inline constexpr const char* kProcessHSV = "Process HSV";
inline constexpr const char* kHueDifference = "Hue Difference";
inline constexpr const char* kSaturationDifference = "Saturation Difference";
inline constexpr const char* kLuminanceDifference = "Luminance Difference";
inline constexpr const char* kOutputMaskOnly = "Output Mask Only";
inline constexpr const char* kInvertMask = "Invert Mask";
inline constexpr const char* kHardness = "Hardness";
inline constexpr const char* kColourDifference = "Colour Difference";

// The enabled query of the RGB tolerance `rgbTolerance` and the HSV
// tolerances; false for any other query.
inline bool AnswerToleranceEnabled(FXBase::PropertyQuery& query, const char* rgbTolerance, int32_t processHSV)
{
    if (query.m_kind != FXBase::kQueryFlag12)
        return false;
    const std::string name = WrapperQueries::NameOf(query);
    if (name == rgbTolerance)
    {
        query.m_kind12Flag = processHSV == 0;
        return true;
    }
    if (WrapperQueries::IsOneOf(name, {kHueDifference, kSaturationDifference, kLuminanceDifference}))
    {
        query.m_kind12Flag = processHSV != 0;
        return true;
    }
    return false;
}

} // namespace Halvenmark::FwdFX::ColourKeyWrappers
