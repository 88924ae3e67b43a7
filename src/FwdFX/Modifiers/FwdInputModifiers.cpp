/*
 * Turns MIDI controllers, OSC messages and key presses into modifier values. Properties fill
 * member fields, UpdateEngineNode passes those to the engine node, and the MIDI and OSC nodes'
 * Update copies a result back for display. The MIDI node also learns and records: its listener
 * leaves a message's numbers in atomics on the input thread, and ApplyLearnState moves them into
 * properties at the next update, property change or query. While recording, Update also writes the
 * controller's value into keys of "Recorded Value".
 */
#include "FwdFX/Modifiers/FwdInputModifiers.h"

#include <cmath>
#include <cstdio>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "Platform/Window/KeyTranslation.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// Serves as both the visible label and the property's name; OnPropertyChanged and QueryProperty
// compare against it.
constexpr const char* kListen = "Listen For Channel/CC";
constexpr const char* kRecording = "Recording..";
constexpr int32_t kWidgetButton = 8;
// Recorded keys interpolate as this kind.
constexpr int32_t kRecordedInterpolation = 3;

using WrapperQueries::Option;

// The numbers are stored in "Behaviour" and copied unchanged into the engine node's m_behaviour.
constexpr Option kBehaviours[] = {{0, "Hold"}, {1, "Toggle"}};

// Returns null when there is no current document, and callers then use device numbers unmapped.
// The table belongs to the document's settings, so fetch it afresh for each use instead of keeping
// the pointer.
const int32_t* DocumentMidiMap()
{
    FXBase::Document* document = FXBase::Document::GetCurrent();
    return document ? document->GetSettings().m_audio.m_midiMap : nullptr;
}

// Writes an integer into a property as text and lets it fill its storage.
void WriteInt(FXBase::PropertyManager& node, const char* name, int32_t value)
{
    FXBase::Property* property = node.FindProperty(kAttributes, name);
    // A name that isn't found is ignored without a report.
    if (!property)
        return;
    char text[32];
    std::snprintf(text, sizeof(text), "%d", value);
    // The text alone doesn't change the bound member; the update after it does, so m_channel and
    // its siblings are current once this returns.
    property->SetValueString(text);
    property->Update(0.0f, true);
}

} // namespace

// ---- MIDI Modifier ------------------------------------------------------------------------

void FwdMIDIModifierNode::FwdMIDIModifierListener::OnMIDIMessage(int32_t device, int32_t channel, int32_t data1,
                                                                 int32_t /*data2*/)
{
    if (!m_owner)
        return;
    // Searches the map backwards, from device to slot, because "Device" holds a slot. If the map
    // starts 2, 0, 1, a message from device 0 gives slot 1, which MappedDevice later turns back
    // into 0. When a device is listed twice, the lowest slot wins.
    int32_t slot = device;
    if (const int32_t* map = DocumentMidiMap())
    {
        for (int32_t i = 0; i < kMapSlots; ++i)
        {
            if (map[i] == device)
            {
                slot = i;
                break;
            }
        }
    }
    m_owner->m_learnedDevice.store(slot, std::memory_order_relaxed);
    m_owner->m_learnedChannel.store(channel, std::memory_order_relaxed);
    m_owner->m_learnedController.store(data1, std::memory_order_relaxed);
    // Has to stay the last store; set earlier, the flag could let ApplyLearnState read numbers
    // from before this message.
    m_owner->m_learnPending.store(1, std::memory_order_release);
}

FwdMIDIModifierNode::FwdMIDIModifierNode()
{
    SetModifierDisplay(kValueModifierDisplay, "MIDI Modifier");
    DeclareCurrentValue(kAttributes, &m_currentValue);
    AddIntProperty(kAttributes, "Device", "0", &m_device);
    AddIntProperty(kAttributes, "Channel", "0", &m_channel);
    AddIntProperty(kAttributes, "CC", "0", &m_controller);
    AddIntProperty(kAttributes, "Use Recorded Value", "0", &m_useRecorded);
    // Has no storage because it carries no value: the change notification itself starts listening.
    AddUnboundIntProperty(kAttributes, kListen);
    AddIntProperty(kAttributes, kRecording, "0", &m_recording);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Offset", "0", &m_offset);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    AddFloatProperty(kAttributes, "Recorded Value", "0", &m_recordedValue);
}

FwdMIDIModifierNode::~FwdMIDIModifierNode()
{
    // The handler is given the address of a member of this node, so it has to be withdrawn before
    // the node goes away. This is done whether or not the node is listening.
    if (Core::g_midiHandler)
        Core::g_midiHandler->RemoveListener(&m_listener);
}

// With a map starting 2, 0, 1, a "Device" of 0 gives 2, while the default 65535 comes back as
// 65535.
int32_t FwdMIDIModifierNode::MappedDevice() const
{
    const int32_t* map = DocumentMidiMap();
    // Only slots 0..7 have a map entry; "<Default>" and any other number
    // pass unchanged, and the engine reads device 0 for them.
    if (map && m_device >= 0 && m_device < kMapSlots)
        return map[m_device];
    return m_device;
}

// Does nothing unless a message has been learned, so it's cheap to call at the start of other
// work.
void FwdMIDIModifierNode::ApplyLearnState()
{
    if (m_learnPending.load(std::memory_order_acquire) == 0)
        return;
    // Listening ends before the learned numbers are read; until then, a further message overwrites
    // the previous one.
    if (Core::g_midiHandler)
        Core::g_midiHandler->RemoveListener(&m_listener);
    WriteInt(*this, "Channel", m_learnedChannel.load(std::memory_order_relaxed));
    WriteInt(*this, "CC", m_learnedController.load(std::memory_order_relaxed));
    WriteInt(*this, "Device", m_learnedDevice.load(std::memory_order_relaxed));
    // Comes after the three writes because it reads the members they fill.
    UpdateEngineNode(&m_node);
    m_learnPending.store(0, std::memory_order_relaxed);
}

void FwdMIDIModifierNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // Runs before the mapping and recording below, so a newly learned controller takes effect in
    // this same update.
    ApplyLearnState();
    WriteCurrentValue(kAttributes, &m_currentValue, m_node.m_rawValue);
    // Refreshed on each update because the document's map can change without any property of this
    // node changing.
    m_node.m_deviceIndex = MappedDevice();
    Record(context);
}

void FwdMIDIModifierNode::Record(const FXBase::UpdateContext& context)
{
    if (!m_recording || !Core::g_midiHandler)
        return;
    FXBase::Property* recorded = FindProperty(kAttributes, "Recorded Value");
    if (!recorded)
        return;
    // The time is truncated, so 12.25 and 12.9 both land on frame 12 and share one key.
    const auto frame = static_cast<int32_t>(context.time);
    const float value = Core::g_midiHandler->GetValue(m_device, m_channel, m_controller);
    // Compares with the last recorded value, not the last one seen, so a slow drift is recorded
    // once it adds up. After 0.5, a value of 0.50005 is skipped and 0.5002 is kept. The negated
    // test also turns away NaN.
    if (!(std::fabs(m_lastRecordedValue - value) > kRecordThreshold))
        return;
    // Keyframes are created on the first recorded change, then fetched again below in case none
    // were made.
    if (!recorded->GetKeyframes())
        recorded->CreateKeyframes(false);
    Core::Keyframe* keys = recorded->GetKeyframes();
    if (!keys)
        return;
    // A key already on this frame is overwritten, which keeps to one key per frame; otherwise a
    // new one is filled in before it joins the list.
    if (Core::KeyframeKey* key = keys->FindKey(frame))
        key->SetValue(0, value);
    else if (Core::KeyframeKey* added = keys->NewKey())
    {
        added->SetFrame(frame);
        added->SetInterpolation(kRecordedInterpolation);
        added->SetValue(0, value);
        keys->AddKey(added, true);
    }
    m_lastRecordedValue = value;
}

void FwdMIDIModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto& node = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    BindPropertyEnvelope(kAttributes, "Offset", 0, &node.m_offset);
    // Binds the same property that Record writes keys into, which is how a recording reaches the
    // engine.
    BindPropertyEnvelope(kAttributes, "Recorded Value", 0, &node.m_recordedValue);
    // The engine is given the mapped device, while m_device keeps the slot.
    node.m_deviceIndex = MappedDevice();
    node.m_operation = m_operation;
    node.m_channel = m_channel;
    node.m_number = m_controller;
    node.m_useRecordedValue = m_useRecorded;
}

void FwdMIDIModifierNode::OnPropertyChanged(FXBase::Property* property)
{
    // Takes up a learned controller before anything else, so a result still waiting isn't lost
    // when the flag is cleared below for a new round of listening.
    ApplyLearnState();
    UpdateEnvelopes(0.0f, 0.0f);
    if (!property)
        return;
    // Brings the bound member up to date first; the test of m_recording below depends on it.
    property->Update(0.0f, true);
    const std::string& name = property->GetName();
    // Changes that arrive before the node is initialised don't start listening.
    if (name == kListen && IsInitialised() && Core::g_midiHandler)
    {
        // Cleared before the listener is added, since a message may arrive straight after that; in
        // the other order its flag could be wiped.
        m_learnPending.store(0, std::memory_order_relaxed);
        Core::g_midiHandler->AddListener(&m_listener);
    }
    else if (name == kRecording)
    {
        // Switching recording on discards the earlier keys and starts over; switching it off sorts
        // the keys that were gathered.
        FXBase::Property* recorded = FindProperty(kAttributes, "Recorded Value");
        if (recorded && m_recording)
        {
            recorded->SetKeyframes(nullptr);
            recorded->SetValueString("0");
            // With -1 as the last value, a controller resting at 0 still gets its first key, since
            // the difference of 1 exceeds the threshold. Resetting to 0 would skip it.
            m_lastRecordedValue = -1.0f;
        }
        else if (recorded && recorded->GetKeyframes() && recorded->GetKeyframes()->GetNumKeys() > 0)
            recorded->GetKeyframes()->SortKeys();
    }
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdMIDIModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Applied first so that the answer reflects a controller learned since the last update.
    ApplyLearnState();
    if (!query.m_property)
        return FwdBaseModifier::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    if (query.m_kind == FXBase::kQueryOptions && name == "Device")
    {
        // 65535 lies outside slots 0 to 7, so MappedDevice never looks it up in the map.
        query.m_options.push_back(FXBase::PropertyOption{kDefaultDevice, std::string(), "<Default>"});
        const int32_t* map = DocumentMidiMap();
        Core::MIDIHandler* handler = Core::g_midiHandler;
        const int32_t count = handler ? handler->GetDeviceCount() : 0;
        // The list has all eight slots however many devices are connected; those without one read
        // "<None>".
        for (int32_t slot = 0; slot < kMapSlots; ++slot)
        {
            const int32_t device = map ? map[slot] : slot;
            std::string label = "<None>";
            // The unsigned comparison rejects negative numbers and those past the end in one test:
            // -1 becomes 4294967295. With no devices, count is 0 and nothing passes.
            if (handler && static_cast<uint32_t>(device) < static_cast<uint32_t>(count))
                label = handler->GetInputName(device);
            // Stores the slot, not the device. If slot 2 maps to device 5, the entry shows device
            // 5's name but choosing it stores 2.
            query.m_options.push_back(FXBase::PropertyOption{slot, std::string(), label});
        }
        return true;
    }
    if (query.m_kind == FXBase::kQueryWidget && name == kListen)
    {
        query.m_widget = kWidgetButton;
        return true;
    }
    if (query.m_kind == FXBase::kQueryAnimatable && name == "Current Value")
    {
        // Update overwrites this value from the engine node, so keys on it would have no lasting
        // effect.
        query.m_animatable = false;
        return true;
    }
    if (AnswerModifierQuery(query, {"Device"}, {kRecording, "Use Recorded Value"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

// ---- OSC Modifier -------------------------------------------------------------------------

FwdOSCModifierNode::FwdOSCModifierNode()
{
    SetModifierDisplay(kValueModifierDisplay, "OSC Modifier");
    DeclareCurrentValue(kAttributes, &m_currentValue);
    AddStringProperty(kAttributes, "OSC Address", "", &m_address);
    // Gives the address a second name, so both names lead to m_address.
    AddPropertyAlias(kAttributes, "OSC Address", "OSC Channel Name");
    AddIntProperty(kAttributes, "OSC Channel Value Index", "0", &m_valueIndex);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Offset", "0", &m_offset);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
}

FwdOSCModifierNode::~FwdOSCModifierNode() = default;

void FwdOSCModifierNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    WriteCurrentValue(kAttributes, &m_currentValue, m_node.m_value);
}

void FwdOSCModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto& node = ChooseEngineNode(engineNode, m_node);
    // Sets the address on whichever node was chosen; OnPropertyChanged sets it on m_node alone.
    node.SetAddress(m_address.c_str());
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    BindPropertyEnvelope(kAttributes, "Offset", 0, &node.m_offset);
    node.m_operation = m_operation;
    node.m_valueIndex = m_valueIndex;
}

void FwdOSCModifierNode::OnPropertyChanged(FXBase::Property* property)
{
    // Envelopes are refreshed even when no property is given; the rest needs one.
    UpdateEnvelopes(0.0f, 0.0f);
    if (!property)
        return;
    // Must come before the address is used below, because it's what fills m_address.
    property->Update(0.0f, true);
    // A loaded address is registered while the document loads.
    if (property->GetName() == "OSC Address")
        m_node.SetAddress(m_address.c_str());
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdOSCModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerModifierQuery(query, {}, {}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Keyboard Modifier --------------------------------------------------------------------

FwdKeyboardModifierNode::FwdKeyboardModifierNode()
{
    SetModifierDisplay(kValueModifierDisplay, "Keyboard Modifier");
    // Only the first character counts, so "bc" acts like "b".
    AddStringProperty(kAttributes, "Key", "b", &m_key);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Attack", "1", &m_attack);
    AddFloatProperty(kAttributes, "Decay", "0.1", &m_decay);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    AddIntProperty(kAttributes, "Behaviour", "0", &m_behaviour);
}

FwdKeyboardModifierNode::~FwdKeyboardModifierNode() = default;

void FwdKeyboardModifierNode::HandleEvent(FXBase::Event* event)
{
    FwdBaseModifier::HandleEvent(event);
    // An empty key matches nothing. The type test is also what makes the cast below valid.
    if (!event || event->GetType() != FXBase::Event::kKeyboard || m_key.empty())
        return;
    auto* keyboard = static_cast<FXBase::KeyboardEvent*>(event);
    // The shift state rides in the high byte, so a capital never matches a
    // plain key code.
    const int32_t code = Platform::KeyScanCharacter(m_key[0]);
    // Only the match is decided here; the engine node works out the level from its behaviour,
    // attack and decay.
    if (code == keyboard->m_key)
        m_node.OnKey();
}

void FwdKeyboardModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& node = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, "Attack", 0, &node.m_attack);
    BindPropertyEnvelope(kAttributes, "Decay", 0, &node.m_decay);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    node.m_operation = m_operation;
    node.m_behaviour = m_behaviour;
}

bool FwdKeyboardModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The property is checked for null before its name is read, since a query may come without
    // one.
    if (query.m_kind == FXBase::kQueryOptions && query.m_property && query.m_property->GetName() == "Behaviour")
    {
        WrapperQueries::AppendOptions(query, kBehaviours);
        return true;
    }
    if (AnswerModifierQuery(query, {"Behaviour"}, {}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
