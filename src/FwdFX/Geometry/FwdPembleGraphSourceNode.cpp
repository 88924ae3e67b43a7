#include "FwdFX/Geometry/FwdPembleGraphSourceNode.h"

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "FwdFX/Resources/FwdFacialDataRecordingResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using Engine = Fwd::PembleGraphSourceNode;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr const char* kExpressionWeights = "Expression Weights";
constexpr const char* kExpressionLabels = "Expression Labels";
constexpr const char* kEmotionWeights = "Emotion Weights";
constexpr const char* kEmotionLabels = "Emotion Labels";

constexpr Option kBoothOptions[] = {
    {0, "Booth 1"}, {1, "Booth 2"}, {2, "Booth 3"}, {3, "Booth 4"}, {Engine::kBestBooth, "All (Summed)"}};

} // namespace

FwdPembleGraphSourceNode::FwdPembleGraphSourceNode()
{
    AddIntProperty(kAttributes, "Booth", "0", &m_booth);
    AddIntProperty(kAttributes, "Use Emotion Data", "0", &m_useEmotion);
    AddResourceProperty(kAttributes, "Recorded Data", "0", &m_recordedData);
    AddFloatProperty(kAttributes, "Smoothing Amount", "10", &m_smoothingAmount);
    for (int32_t i = 0; i < Engine::kExpressionCount; ++i)
    {
        // Attention is measured but weighs nothing unless asked to.
        const bool attention = i == Engine::kExpressionCount - 1;
        AddFloatProperty(kExpressionWeights, Engine::kExpressionNames[i], attention ? "0" : "1",
                         &m_expressionWeights[i]);
    }
    for (int32_t i = 0; i < Engine::kExpressionCount; ++i)
        AddStringProperty(kExpressionLabels, Engine::kExpressionNames[i], Engine::kDefaultExpressionLabels[i],
                          &m_expressionLabels[i]);
    for (int32_t i = 0; i < Engine::kEmotionCount; ++i)
    {
        const bool engagement = i == Engine::kEmotionCount - 1;
        AddFloatProperty(kEmotionWeights, Engine::kEmotionNames[i], engagement ? "0" : "1", &m_emotionWeights[i]);
    }
    for (int32_t i = 0; i < Engine::kEmotionCount; ++i)
        AddStringProperty(kEmotionLabels, Engine::kEmotionNames[i], Engine::kEmotionNames[i], &m_emotionLabels[i]);
    SetName("Pemble Graph Source");
}

FwdPembleGraphSourceNode::~FwdPembleGraphSourceNode()
{
    EndRecording();
}

void FwdPembleGraphSourceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Engine& node = Target(engineNode);
    node.m_booth = m_booth;
    for (int32_t i = 0; i < Engine::kExpressionCount; ++i)
    {
        node.m_expressionWeights[i] = m_expressionWeights[i];
        node.m_expressionLabels[i] = m_expressionLabels[i];
    }
    for (int32_t i = 0; i < Engine::kEmotionCount; ++i)
    {
        node.m_emotionWeights[i] = m_emotionWeights[i];
        node.m_emotionLabels[i] = m_emotionLabels[i];
    }
    node.m_useEmotion = m_useEmotion;
    BindPropertyEnvelope(kAttributes, "Smoothing Amount", 0, &node.m_smoothingAmount);
    const auto* recording = FXBase::ResourceCast<FwdFacialDataRecordingResource>(m_recordedData);
    node.SetRecording(recording ? recording->GetRecording() : nullptr);
}

bool FwdPembleGraphSourceNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryWidget)
    {
        if (name.rfind("Colour", 0) == 0)
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
        if (name == "Booth")
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        if (name == "Use Emotion Data")
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
    }
    if (query.m_kind == FXBase::kQueryOptions && name == "Booth")
    {
        WrapperQueries::AppendOptions(query, kBoothOptions);
        return true;
    }
    if (query.m_kind == FXBase::kQueryResourceClasses && name == "Recorded Data")
    {
        query.m_resourceClassIds.push_back(FwdFacialDataRecordingResource::kClassId);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

void FwdPembleGraphSourceNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kRecordAction);
}

void FwdPembleGraphSourceNode::RunAction(const std::string& action, void* argument)
{
    if (action != kRecordAction)
        return;
    if (IsRecording())
        EndRecording();
    else
        BeginRecording(argument);
}

void FwdPembleGraphSourceNode::BeginRecording(void* argument)
{
    FXBase::CancellingFileDialog cancelling;
    FXBase::FileDialog* dialog = argument ? static_cast<FXBase::FileDialog*>(argument) : &cancelling;
    FXBase::FileDialogRequest request;
    request.title = "Record Facial Data";
    request.filters = {{"Record Facial Data Files (*.frecord)", "*.frecord"}};
    request.defaultExtension = ".frecord";
    request.mustExist = false;
    request.overwritePrompt = true;
    std::string path;
    if (!dialog->ChooseFileToSave(request, path) || path.empty() || path.size() > FXBase::FileDialog::kMaxPathLength)
        return;
    auto file = std::make_unique<Core::FileStream>();
    if (!file->OpenForWrite(path))
    {
        HM_WARNING() << "Pemble Graph Source: cannot write the recording " << path << ".";
        return;
    }
    m_node.StartRecording(file.get());
    if (!m_node.IsRecording())
        return;
    m_recordFile = std::move(file);
}

void FwdPembleGraphSourceNode::EndRecording()
{
    if (!m_recordFile)
        return;
    m_node.StopRecording();
    m_recordFile->Close();
    m_recordFile.reset();
}

} // namespace Halvenmark::FwdFX
