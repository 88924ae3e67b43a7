/*
 * Connects a MIDI-driven texture generator to document properties for the input device, the
 * channel and the response curve. UpdateEngineNode copies device and channel and binds the ten
 * floats as envelopes. HandleEvent restarts the image under the event rule shared with the FFT
 * texture, and QueryProperty builds the device list from the MIDI handler at the time of the
 * query.
 */
#include "FwdFX/TextureGenerators/FwdMIDITextureGeneratorNode.h"

#include <string>

#include "Core/System/MIDIHandler.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/TextureGenerators/FwdFFTTextureGeneratorNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

// The base and the node get the shorter kDefaultName, while GetNodeTypeName answers kTypeName, so
// the two strings are not interchangeable.
FwdMIDITextureGeneratorNode::FwdMIDITextureGeneratorNode() : FwdBaseGeneratorNode(kDefaultName)
{
    AddIntProperty(kAttributes, "Device", "0", &m_device);
    AddIntProperty(kAttributes, "Channel", "0", &m_channel);
    AddFloatProperty(kAttributes, "Attack", "0.5", &m_attack);
    AddFloatProperty(kAttributes, "Decay", "0.5", &m_decay);
    AddFloatProperty(kAttributes, "Min Value", "0", &m_minValue);
    AddFloatProperty(kAttributes, "Max Value", "1", &m_maxValue);
    AddFloatProperty(kAttributes, "Max Clamp", "100", &m_maxClamp);
    AddFloatProperty(kAttributes, "Spikiness", "1.0", &m_spikiness);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Offset", "0", &m_offset);
    AddFloatProperty(kAttributes, "Smoothness", "0", &m_smoothness);
    AddFloatProperty(kAttributes, "Falloff Range", "0.3", &m_falloffRange);
    SetName(kDefaultName);
}

FwdMIDITextureGeneratorNode::~FwdMIDITextureGeneratorNode() = default;

void FwdMIDITextureGeneratorNode::HandleEvent(FXBase::Event* event)
{
    // Envelopes are evaluated at time zero for every event, before a possible reset and before the
    // base sees the event.
    UpdateEnvelopes(0.0f, 0.0f);
    // Under the shared rule a time event to 0.1 s restarts the generator, while one to 0.5 s
    // leaves it running.
    if (IsLevelTextureResetEvent(event))
        m_engine.Reset();
    FwdBaseGeneratorNode::HandleEvent(event);
}

void FwdMIDITextureGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::BaseGeneratorNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::MIDITextureGeneratorNode*>(engineNode)
                      : nullptr;
    Fwd::MIDITextureGeneratorNode& engine = given ? *given : m_engine;
    // The number is passed on untouched, so the engine receives 65535 when "<Default>" is chosen.
    engine.m_device = m_device;
    engine.m_channel = m_channel;
    BindPropertyEnvelope(kAttributes, "Scale", 0, &engine.m_scale);
    BindPropertyEnvelope(kAttributes, "Offset", 0, &engine.m_offset);
    BindPropertyEnvelope(kAttributes, "Smoothness", 0, &engine.m_smoothness);
    BindPropertyEnvelope(kAttributes, "Attack", 0, &engine.m_attack);
    BindPropertyEnvelope(kAttributes, "Decay", 0, &engine.m_decay);
    BindPropertyEnvelope(kAttributes, "Min Value", 0, &engine.m_minValue);
    BindPropertyEnvelope(kAttributes, "Max Value", 0, &engine.m_maxValue);
    BindPropertyEnvelope(kAttributes, "Max Clamp", 0, &engine.m_maxClamp);
    BindPropertyEnvelope(kAttributes, "Spikiness", 0, &engine.m_spikiness);
    BindPropertyEnvelope(kAttributes, "Falloff Range", 0, &engine.m_falloffRange);
}

bool FwdMIDITextureGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_property && query.m_property->GetName() == "Device")
    {
        if (query.m_kind == FXBase::kQueryOptions)
        {
            // This entry comes first in the list but stores 65535, which keeps it apart from
            // device 0, the property's initial value.
            query.m_options.push_back(FXBase::PropertyOption{kDefaultDevice, std::string(), "<Default>"});
            const Core::MIDIHandler* handler = Core::g_midiHandler;
            // Without a handler the count is zero, so the naming loop never touches the null
            // pointer.
            const int32_t devices = handler ? handler->GetDeviceCount() : 0;
            for (int32_t i = 0; i < devices; ++i)
                query.m_options.push_back(FXBase::PropertyOption{i, std::string(), handler->GetInputName(i)});
            // Padding gives absent devices an entry, so a stored number below 16 stays selectable.
            // Two devices yield "<Default>", two names and "<Unknown>" for 2 to 15; with 16 or
            // more devices nothing is padded.
            for (int32_t i = devices; i < kListedDevices; ++i)
                query.m_options.push_back(FXBase::PropertyOption{i, std::string(), "<Unknown>"});
            return true;
        }
        // Other kinds of query about "Device" fall through to the wrapper base.
        if (query.m_kind == FXBase::kQueryWidget)
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
    }
    return FwdBaseGeneratorNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
