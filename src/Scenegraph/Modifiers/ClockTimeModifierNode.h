#pragma once

#include <cstdint>

#include "Platform/Time/WallClock.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// Turns a time of day into a value: a clock hand's angle, or the plain
// seconds, minutes or hours. The time is the computer's local clock, a time
// the user set, or a user time that runs from a start to an end and starts
// again; changes of the shown time can glide over "Transition Time".
class ClockTimeModifierNode : public BaseModifierNode
{
public:
    static constexpr uint32_t m_nodeTypeId = BaseModifierNode::m_nodeTypeId * 1583;
    static constexpr uint32_t kRssFeedNodeTypeId = 1579;
    static constexpr uint32_t kRssTextSelectorNodeTypeId = 1601;

    enum TimeMode : int32_t
    {
        SystemClockTime = 0,
        UserSetTime = 1,
        LoopingUserSetTime = 2,
    };
    enum ValueMode : int32_t
    {
        SecondsAsRotation = 0,
        MinutesAsRotation = 1,
        HoursAsRotation = 2,
        SecondsAsValue = 5,
        MinutesAsValue = 6,
        HoursAs12HourValue = 7,
        HoursAs24HourValue = 8,
    };

    struct TimeRecord
    {
        int32_t month = 0; // 0 to 11
        int32_t day = 0;
        int32_t hour = 0;
        int32_t minute = 0;
        int32_t second = 0;
        int32_t millisecond = 0;
    };

    ClockTimeModifierNode();

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // Both the user start and end record.
    void SetUserDate(int32_t monthIndex, int32_t day);
    void SetUserTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond);
    void SetUserEndTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond);

    // Where the system-clock mode reads UTC now; null restores the computer's
    // clock. Not owned.
    void SetWallClock(const Platform::WallClock* clock) { m_clock = clock ? clock : &Platform::WallClock::System(); }
    // Whether the process time zone resolved at construction; when it did
    // not, the fixed rule in m_zoneRule converts.
    bool UsesZoneRule() const { return !m_zoneResolved; }

    // The value of a record in a value mode (before "Scale").
    static float ValueOf(const TimeRecord& record, int32_t valueMode);
    // The once-a-frame clock step (public for the time-source readers).
    void Step(const TransformState& ctx);

    const TimeRecord& GetShownTime() const { return m_shown; }
    const TimeRecord& GetTargetTime() const { return m_target; }
    const TimeRecord& GetUserStartTime() const { return m_userStart; }
    const TimeRecord& GetUserEndTime() const { return m_userEnd; }
    // Month index x 31 + day of month.
    int32_t GetDayCode() const { return m_shown.month * 31 + m_shown.day; }
    float GetLoopRate() const { return m_loopRate; }
    float GetTransitionTimeLeft() const { return m_transitionLeft; }

    int32_t m_timeMode = SystemClockTime;
    int32_t m_valueMode = SecondsAsRotation;
    NodeInput m_timeSourceNode{"Time Source Node", 1000};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_transitionTime{"Transition Time", 0.0f};
    Platform::ZoneRule m_zoneRule;

protected:
    // Asks a linked feed node or feed selector for the time of the item it
    // shows; any other node, or one without a timed item, answers false and
    // the user time stays in use.
    virtual bool QueryTimeSource(Core::BaseNode* source, TimeRecord& out);

private:
    void ReadSystemTime();

    TimeRecord m_shown;
    TimeRecord m_target;
    TimeRecord m_userStart;
    TimeRecord m_userEnd;
    const Platform::WallClock* m_clock;
    bool m_zoneResolved = true;
    float m_loopRate = 30.0f;
    float m_transitionLeft = 0.0f;
};

} // namespace Halvenmark::Scenegraph
