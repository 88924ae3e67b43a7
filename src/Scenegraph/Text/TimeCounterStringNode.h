#pragma once

#include <cstdint>
#include <string>

#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Text/TextStringNode.h"

namespace Halvenmark::Scenegraph {

// An animatable offset plus an initial time, in one of eight layouts.
class TimeCounterStringNode : public TextStringNode
{
public:
    enum DisplayMode : int32_t
    {
        HoursMinutesSeconds = 0,
        MinutesSeconds = 1,
        MinutesSecondsSubseconds = 2,
        HoursMinutesSecondsSubseconds = 3,
        SecondsSubseconds = 4,
        HoursMinutesSecondsFrames = 5,
        MinutesSecondsFrames = 6,
        SecondsFrames = 7,
    };

    TimeCounterStringNode();

    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    const std::wstring& GetText() override { return m_text; }

    // The text for an offset of o seconds with the node's settings.
    std::string Format(double o) const;
    void Refresh();

    Envelope m_timeOffset{"Time Offset Seconds", 0.0f};
    double m_initialTime = 0.0;
    int32_t m_displayMode = HoursMinutesSeconds;
    int32_t m_clampToZero = 0;
    int32_t m_subSecondFrameRate = 25;
    std::string m_separator = ":";
    std::wstring m_text;
};

} // namespace Halvenmark::Scenegraph
