#pragma once

#include <cstdint>
#include <string>

#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Text/TextStringNode.h"

namespace Halvenmark::Scenegraph {

class ClockTimeModifierNode;
class RSSFeedNode;
struct RSSItemList;

// Shows items of a linked feed node by its own choice rule and display
// mode, so several text nodes can show different items or parts of one
// feed. The alternating rules split each change period in two: Mandarin
// display modes are visible in the second half, the others in the first.
class RSSTextSelectorNode : public TextStringNode
{
public:
    static constexpr uint32_t kSelectorPrime = 1601;
    static constexpr uint32_t m_nodeTypeId = TextStringNode::m_nodeTypeId * kSelectorPrime;

    enum EntryMode : int32_t
    {
        Sequential = 0,
        Random = 1,
        ComingNextInTime = 2,
        RandomBiasToMostRecent = 3,
        SequentialAlternating = 4,
        ComingNextInTimeAlternating = 5,
        MostRecent = 6,
        SelectedIndex = 7,
    };

    RSSTextSelectorNode();

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    void SubmitRenderJobs(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdateEnvelopes(TransformState& ctx, float time, int32_t flag) override;
    const std::wstring& GetText() override { return m_text; }
    float GetVisibility() override;

    void ChangeText();
    // The per-frame countdown, dt in seconds.
    void FrameStep(double dt);
    int32_t GetUpcomingEntryInTime() const;
    std::string GetSelectedImageFilename() const;
    bool GetSelectedItemTime(int32_t& hour, int32_t& minute, int32_t& dayCode) const;

    RSSFeedNode* GetFeed() const;
    ClockTimeModifierNode* GetClock() const;

    NodeInput m_feed{"RSS Feed", 1};
    NodeInput m_timeSource{"Time Source Node", 1};
    Envelope m_selectIndex{"Select Item Index", 0.0f};
    std::wstring m_text;
    int32_t m_selectedIndex = -1;
    int32_t m_entryMode = Sequential;
    int32_t m_displayMode = 0;
    Envelope m_changeRate{"Text Change Rate", 1.0f};
    int32_t m_randomCounter = 0;
    float m_changeCountdown = 0.0f;

private:
    int32_t ChooseCandidate(const RSSItemList& list, const ClockTimeModifierNode* clock);
    int32_t NextSequential(const RSSItemList& list, const ClockTimeModifierNode* clock) const;
};

} // namespace Halvenmark::Scenegraph
