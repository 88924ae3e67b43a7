#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Resource/MaterialParameters.h"

namespace Halvenmark::FXBase {

class Effect;
class PropertyGroup;
struct PropertyQuery;

// The line-drawing properties of wrappers whose engine node draws edges: one
// collapsed property group, the editor's answers about it, and the hand-over
// of values and keyframes to the engine's line block.
class LinePropertyGroup
{
public:
    enum class Kind : int32_t
    {
        kFloat,
        kColour,
        kInt,
    };
    // One property of the group, in declaration order; exactly one storage
    // pointer is set, matching the kind. A legacy name, when set, is the
    // name older project files stored the property under.
    struct Row
    {
        const char* name;
        Kind kind;
        const char* defaultText;
        const char* legacyName;
        float LinePropertyGroup::*floatStorage;
        float (LinePropertyGroup::*colourStorage)[4];
        int32_t LinePropertyGroup::*intStorage;
    };

    static constexpr const char* kLogSource = "Effect/MaterialPropertyGroup";
    // The editor's choice list of a wrapper's own "Line Mode", when it has one.
    static constexpr const char* kLineModeProperty = "Line Mode";

    LinePropertyGroup() = default;
    ~LinePropertyGroup();
    LinePropertyGroup(const LinePropertyGroup&) = delete;
    LinePropertyGroup& operator=(const LinePropertyGroup&) = delete;

    static const std::vector<Row>& GetRows();

    // Drops a previous group, then declares the properties in a new,
    // collapsed group of that name under the parent group, or at the top of
    // the wrapper's properties without one.
    void AddProperties(Effect* wrapper, const std::string& name, PropertyGroup* parent);
    // Values at time 0 into the members, float properties bound to the
    // block's envelopes, colour, switches and flags written. A missing group,
    // wrapper or block is a warning and changes nothing.
    void UpdateEnvelopes(Effect* wrapper, HalvenmarkResource::LineParameters* block);
    bool QueryProperty(PropertyQuery& query) const;
    // Every property of the other group into the same-named one of this.
    void CopyFrom(const LinePropertyGroup& other);
    // The block's flag word for the current switches.
    int32_t LineFlags() const;

    const std::string& GetName() const { return m_name; }
    PropertyGroup* GetGroup() const { return m_group; }

    std::string m_name;
    PropertyGroup* m_group = nullptr;

    int32_t m_blendMode = 1;
    int32_t m_thickLines = 0;
    int32_t m_showSilhouetteLines = 1;
    int32_t m_showNormalDifferenceLines = 0;
    int32_t m_showOtherLines = 1;
    int32_t m_showUnsharedLines = 1;
    int32_t m_useVertexColours = 0;
    float m_linesVisible = 0.0f;
    float m_linesAlpha = 1.0f;
    float m_thickLineWidth = 1.0f;
    float m_lineNormalDifferenceAngle = 45.0f;
    float m_lineNormalFadeSharpness = 0.5f;
    float m_lineDepthBias = 0.01f;
    float m_lineSilhouetteFadeSharpness = 0.5f;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_unsharedLinesWeight = 1.0f;
    float m_silhouetteLinesWeight = 1.0f;
    float m_normalDifferenceLinesWeight = 1.0f;
    float m_otherLinesWeight = 1.0f;
    int32_t m_hideBackFaceLines = 0;
    int32_t m_lockWidth = 0;

private:
    void ReleaseGroup();
};

} // namespace Halvenmark::FXBase
