/*
 * Turns a table of line-drawing settings into one property group and carries the edited values to
 * the engine's line block. GetRows drives AddProperties, which ties each property to a member of
 * this object. UpdateEnvelopes later refreshes those members, binds the float properties to the
 * block's envelopes and copies the rest as plain values. QueryProperty answers the editor from the
 * same members, so its answers are as fresh as the last refresh. AddProperties must have run
 * before any of these has an effect.
 */
#include "FXBase/Effect/LinePropertyGroup.h"

#include <cstring>

#include "FXBase/Document/Effect.h"
#include "FXBase/Effect/HeldPropertyGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

using HalvenmarkResource::LineParameters;
using LineGroup = LinePropertyGroup;

// Of the three row builders only this one takes a legacy name, which AddProperties registers as an
// alias.
LineGroup::Row F(const char* name, const char* text, float LineGroup::*storage, const char* legacy = nullptr)
{
    return {name, LineGroup::Kind::kFloat, text, legacy, storage, nullptr, nullptr};
}
LineGroup::Row C(const char* name, const char* text, float (LineGroup::*storage)[4])
{
    return {name, LineGroup::Kind::kColour, text, nullptr, nullptr, storage, nullptr};
}
LineGroup::Row I(const char* name, const char* text, int32_t LineGroup::*storage)
{
    return {name, LineGroup::Kind::kInt, text, nullptr, nullptr, nullptr, storage};
}

// Looked up by property name through FindHeldNumber, so each string must match its row in GetRows
// exactly; all the float rows of that table are listed.
constexpr HeldEnvelopeBinding<LineParameters> kBindings[] = {
    {"Lines Visible", &LineParameters::m_linesVisible},
    {"Lines Alpha", &LineParameters::m_linesAlpha},
    {"Thick Line Width", &LineParameters::m_thickLineWidth},
    {"Line Normal Difference Angle", &LineParameters::m_lineNormalDifferenceAngle},
    {"Line Normal Fade Sharpness", &LineParameters::m_lineNormalFadeSharpness},
    {"Line Depth Bias", &LineParameters::m_lineDepthBias},
    {"Line Silhouette Fade Sharpness", &LineParameters::m_lineSilhouetteFadeSharpness},
    {"Unshared Lines Weight", &LineParameters::m_unsharedLinesWeight},
    {"Silhouette Lines Weight", &LineParameters::m_silhouetteLinesWeight},
    {"Normal Difference Lines Weight", &LineParameters::m_normalDifferenceLinesWeight},
    {"Other Lines Weight", &LineParameters::m_otherLinesWeight},
};

// The switches that make up the block's flag word.
struct FlagBit
{
    int32_t LineGroup::*storage;
    // A bit position, not a mask: 6 stands for 1 << 6 = 64.
    int32_t bit;
};

// Bits 4 and 5 are not set by any switch here.
constexpr FlagBit kFlagBits[] = {
    {&LineGroup::m_showSilhouetteLines, 0}, {&LineGroup::m_showNormalDifferenceLines, 1},
    {&LineGroup::m_showUnsharedLines, 2},   {&LineGroup::m_showOtherLines, 3},
    {&LineGroup::m_hideBackFaceLines, 6},   {&LineGroup::m_lockWidth, 7},
};

const std::vector<PropertyOption>& LineModes()
{
    static const std::vector<PropertyOption> list = MakeOptions(
        {{"Show All", 0}, {"Silhouette", 1}, {"Normal Difference", 2}, {"Silhouette and Normal Difference", 3}});
    return list;
}

// Every int row except Blend Mode, which gets a choice list instead.
constexpr const char* kLineSwitchWidgets[] = {"Thick Lines",          "Use Vertex Colours",
                                              "Show Silhouette Lines", "Show Normal Difference Lines",
                                              "Show Unshared Lines",   "Show Other Lines",
                                              "Hide Back Face Lines",  "Lock Width"};

} // namespace

LinePropertyGroup::~LinePropertyGroup()
{
    // The group's properties were given the addresses of this object's members, so it has to leave
    // its holder before they go.
    ReleaseGroup();
}

const std::vector<LinePropertyGroup::Row>& LinePropertyGroup::GetRows()
{
    // Rows hold pointers to members, not addresses, so one table serves every instance. The
    // default texts repeat the member initialisers in the class, and the two should be changed
    // together.
    static const std::vector<Row> rows = {
        F("Lines Visible", "0", &LineGroup::m_linesVisible, "Visible"),
        F("Lines Alpha", "1", &LineGroup::m_linesAlpha, "Alpha"),
        C("Colour", "1,1,1,1", &LineGroup::m_colour),
        I("Use Vertex Colours", "0", &LineGroup::m_useVertexColours),
        I("Blend Mode", "1", &LineGroup::m_blendMode),
        I("Thick Lines", "0", &LineGroup::m_thickLines),
        I("Hide Back Face Lines", "0", &LineGroup::m_hideBackFaceLines),
        I("Lock Width", "0", &LineGroup::m_lockWidth),
        F("Thick Line Width", "1", &LineGroup::m_thickLineWidth),
        I("Show Silhouette Lines", "1", &LineGroup::m_showSilhouetteLines),
        I("Show Normal Difference Lines", "0", &LineGroup::m_showNormalDifferenceLines),
        I("Show Unshared Lines", "1", &LineGroup::m_showUnsharedLines),
        I("Show Other Lines", "1", &LineGroup::m_showOtherLines),
        F("Unshared Lines Weight", "1", &LineGroup::m_unsharedLinesWeight),
        F("Silhouette Lines Weight", "1", &LineGroup::m_silhouetteLinesWeight),
        F("Normal Difference Lines Weight", "1", &LineGroup::m_normalDifferenceLinesWeight),
        F("Other Lines Weight", "1", &LineGroup::m_otherLinesWeight),
        F("Line Normal Difference Angle", "45", &LineGroup::m_lineNormalDifferenceAngle),
        F("Line Normal Fade Sharpness", "0.5", &LineGroup::m_lineNormalFadeSharpness),
        F("Line Depth Bias", "0.01", &LineGroup::m_lineDepthBias),
        F("Line Silhouette Fade Sharpness", "0.5", &LineGroup::m_lineSilhouetteFadeSharpness),
    };
    return rows;
}

void LinePropertyGroup::ReleaseGroup()
{
    ReleaseHeldGroup(m_group);
}

void LinePropertyGroup::AddProperties(Effect* wrapper, const std::string& name, PropertyGroup* parent)
{
    // Without this a second call would overwrite m_group and lose the reference to the earlier
    // group.
    ReleaseGroup();
    m_name = name;
    m_group = new PropertyGroup(name);
    m_group->SetExpanded(false);
    for (const Row& row : GetRows())
    {
        Property* property = nullptr;
        switch (row.kind)
        {
        case Kind::kFloat:
            property = m_group->AddFloatProperty(row.name, row.defaultText, &(this->*row.floatStorage));
            break;
        case Kind::kColour:
            // The array itself is passed, without the & of the float case, so the property covers
            // all four channels.
            property = m_group->AddFloatProperty(row.name, row.defaultText, this->*row.colourStorage);
            break;
        case Kind::kInt:
            property = m_group->AddIntProperty(row.name, row.defaultText, &(this->*row.intStorage));
            break;
        }
        // Only Lines Visible and Lines Alpha have one: Visible and Alpha.
        if (property && row.legacyName)
            property->AddAlias(row.legacyName);
    }
    // The members take the default values before the group appears in the parent or wrapper.
    m_group->UpdateEnvelopes(0.0f, 0.0f);
    AttachHeldGroup(m_group, parent, wrapper);
}

int32_t LinePropertyGroup::LineFlags() const
{
    int32_t flags = 0;
    // With the defaults, silhouette, unshared and other lines are on, giving 1 + 4 + 8 = 13; Lock
    // Width adds 128 for 141.
    for (const FlagBit& flag : kFlagBits)
        if (this->*flag.storage != 0)
            flags |= 1 << flag.bit;
    return flags;
}

void LinePropertyGroup::UpdateEnvelopes(Effect* wrapper, LineParameters* block)
{
    if (!CanUpdateHeldGroup(kLogSource, m_group, wrapper, block))
        return;
    // Must come first: the copies below and LineFlags read the members that this refreshes.
    m_group->UpdateEnvelopes(0.0f, 0.0f);
    BindHeldEnvelopes(m_group, *block, kBindings);
    block->m_thickLines = m_thickLines;
    // Colour has no entry in kBindings, so the block receives the four floats as they stand at
    // time 0.
    std::memcpy(block->m_lineColour, m_colour, sizeof(m_colour));
    block->m_lineBlendMode = m_blendMode;
    block->m_lineFlags = LineFlags();
    block->m_useVertexColours = m_useVertexColours;
}

bool LinePropertyGroup::QueryProperty(PropertyQuery& query) const
{
    if (!query.m_property || !m_group)
        return false;
    const std::string& name = query.m_property->GetName();
    // A wrapper's own "Line Mode" sits outside the group but is listed the
    // same way wherever it is.
    if (name == kLineModeProperty)
    {
        if (query.m_kind == kQueryOptions)
            query.m_options = LineModes();
        else if (query.m_kind == kQueryWidget)
            query.m_widget = kWidgetChoice;
        else
            return false;
        return true;
    }
    // Compared by pointer, so a Blend Mode or Colour property in another group is left for its own
    // owner to answer.
    if (query.m_property->GetParentGroup() != m_group)
        return false;
    switch (query.m_kind)
    {
    case kQueryOptions:
        if (name != "Blend Mode")
            return false;
        query.m_options = SurfaceBlendModeOptions();
        return true;
    case kQueryWidget:
        if (name == "Colour")
            query.m_widget = kWidgetColour;
        else if (name == "Blend Mode")
            query.m_widget = kWidgetChoice;
        else if (IsOneOf(name, kLineSwitchWidgets))
            query.m_widget = kWidgetSwitch;
        else
            return false;
        return true;
    case kQueryFlag12:
        // Each of the two names depends on a switch: the angle on Show Normal Difference Lines,
        // the width on Thick Lines. With the defaults both switches are 0 and the flag is false.
        if (name == "Line Normal Difference Angle")
            query.m_kind12Flag = m_showNormalDifferenceLines != 0;
        else if (name == "Thick Line Width")
            query.m_kind12Flag = m_thickLines != 0;
        else
            return false;
        return true;
    default:
        return false;
    }
}

void LinePropertyGroup::CopyFrom(const LinePropertyGroup& other)
{
    CopyHeldGroup(m_group, other.m_group);
}

} // namespace Halvenmark::FXBase
