/*
 * Turns the capture settings into document properties and hands them to the capture node. Enabled
 * and rate are bound to envelopes and can vary over time; the two strings and three switches are
 * copied, so edits to them reach the node only when UpdateEngineNode runs again.
 */
#include "FwdFX/PostProcess/FwdCaptureFrameProcessNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace CaptureWrapperDetail {

constexpr const char* kFilename = "Filename";
constexpr const char* kDirectory = "Directory";
constexpr const char* kEnabled = "Capture Enabled";
constexpr const char* kRate = "Capture Rate";
constexpr const char* kIncremental = "Generate Incremental Filenames";
constexpr const char* kOverwrite = "Overwrite File";
constexpr const char* kWriteAlpha = "Write Alpha Channel";

} // namespace CaptureWrapperDetail

FwdCaptureFrameProcessNode::FwdCaptureFrameProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    using namespace CaptureWrapperDetail;
    const char* const group = WrapperQueries::kAttributes;
    AddStringProperty(group, kFilename, "screenshot_", &m_filename);
    AddStringProperty(group, kDirectory, "", &m_directory);
    // Declared as a float although it reads like a switch, because an envelope is bound to it. The
    // integer switches below are copied instead.
    AddFloatProperty(group, kEnabled, "1", &m_captureEnabled);
    AddFloatProperty(group, kRate, "1", &m_captureRate);
    AddIntProperty(group, kIncremental, "0", &m_incrementalNames);
    AddIntProperty(group, kOverwrite, "0", &m_overwriteFile);
    AddIntProperty(group, kWriteAlpha, "1", &m_writeAlpha);
    SetName(kTypeName);
}

FwdCaptureFrameProcessNode::~FwdCaptureFrameProcessNode() = default;

void FwdCaptureFrameProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace CaptureWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::CaptureFramePostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kEnabled, 0, &target.m_captureEnabled);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kRate, 0, &target.m_captureRate);
    target.m_filePrefix = m_filename;
    target.m_directory = m_directory;
    // Any nonzero value becomes 1, so a stored 3 reaches the engine as 1 and a 0 stays 0. The
    // engine node sees just those two values whatever the document holds.
    target.m_incrementalNames = m_incrementalNames != 0 ? 1 : 0;
    target.m_overwriteFile = m_overwriteFile != 0 ? 1 : 0;
    target.m_writeAlpha = m_writeAlpha != 0 ? 1 : 0;
}

bool FwdCaptureFrameProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace CaptureWrapperDetail;
    // "Capture Enabled" is left out of this list because it is an animatable float, not one of the
    // integer switches. Queries about it go to the base.
    return WrapperQueries::AnswerSwitch(query, {kIncremental, kOverwrite, kWriteAlpha}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
