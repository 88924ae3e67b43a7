#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/Geometry/PembleGraphSourceNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::Core {
class FileStream;
}

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Pemble Graph Source": the booth graph source's properties (booth,
// emotion or expression scores, their weights and labels, a recording to
// play back) and its "Record Data" action, which records the packets the
// node consumes into a ".frecord" file until it is run again.
class FwdPembleGraphSourceNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::PembleGraphSourceNode>
{
public:
    static constexpr const char* kRecordAction = "Record Data";

    FwdPembleGraphSourceNode();
    ~FwdPembleGraphSourceNode() override;

    const char* GetNodeTypeName() const override { return "Pemble Graph Source"; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    void GetActions(std::vector<std::string>& actions) override;
    // The argument is the host's file dialog (none: the choice is
    // cancelled, as in the player).
    void RunAction(const std::string& action, void* argument) override;

    bool IsRecording() const { return m_recordFile != nullptr; }

private:
    void BeginRecording(void* argument);
    void EndRecording();

    int32_t m_booth = 0;
    int32_t m_useEmotion = 0;
    FXBase::Resource* m_recordedData = nullptr;
    float m_smoothingAmount = 10.0f;
    float m_expressionWeights[Fwd::PembleGraphSourceNode::kExpressionCount] = {};
    std::string m_expressionLabels[Fwd::PembleGraphSourceNode::kExpressionCount];
    float m_emotionWeights[Fwd::PembleGraphSourceNode::kEmotionCount] = {};
    std::string m_emotionLabels[Fwd::PembleGraphSourceNode::kEmotionCount];
    std::unique_ptr<Core::FileStream> m_recordFile;
};

} // namespace Halvenmark::FwdFX
