#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "FXBase/Property/Property.h"

namespace Halvenmark::Core {
class Envelope;
class KeyframeKey;
struct GradientCurve;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

// A numeric parameter of one to sixty-four channels: integers (booleans and
// enumerations too) or floats. Values come from the channels, or from the
// keyframe set once there is one, pass through the modifiers and land in the
// member, one 32-bit slot per channel.
class PropertyNumber : public Property
{
public:
    static constexpr uint32_t kMaxChannels = 64;
    static constexpr uint32_t kMinValueCapacity = 16;
    static constexpr int32_t kNumPaletteColours = 36;
    // Each recorded-value entry stands for this many frames.
    static constexpr int32_t kFramesPerRecordedValue = 5;

    struct RecordedValue
    {
        float value;
        int32_t set;
    };

    // The member the channels are written into: consecutive 32-bit integer
    // slots or float slots, or none. The kind comes with the pointer the
    // property is declared with, so a value always lands in a slot of its
    // own kind: an integer slot takes the value truncated toward zero.
    class Target
    {
    public:
        Target() = default;
        explicit Target(int32_t* slots) : m_slots(slots) {}
        explicit Target(float* slots) : m_slots(slots) {}

        explicit operator bool() const { return Address() != nullptr; }
        bool HoldsInts() const { return std::holds_alternative<int32_t*>(m_slots); }
        void* Address() const;
        void Write(uint32_t slot, float value) const;
        // Slots 0 to count - 1 from values.
        void WriteAll(const float* values, uint32_t count) const;

    private:
        std::variant<std::monostate, int32_t*, float*> m_slots;
    };

    PropertyNumber();
    ~PropertyNumber() override;

    PropertyNumber(const PropertyNumber&) = delete;
    PropertyNumber& operator=(const PropertyNumber&) = delete;

    int32_t GetPropertyType() const override { return kTypeNumber; }
    uint32_t GetNumChannels() const override { return m_numChannels; }
    void Update(float time, bool write) override;
    void GetValueText(char* buffer, size_t size) const override;
    std::string GetValueString() const override;
    void SetValueString(const std::string& text) override;
    void* GetTarget() const override { return m_target.Address(); }
    void HoldCurrentValue() override;

    bool CreateInt(const std::string& name, const std::string& defaultText, int32_t* target);
    bool CreateFloat(const std::string& name, const std::string& defaultText, float* target);
    // Declares how many 32-bit slots the member has when it has more than the
    // default text's channel count; member writes never go beyond it.
    void SetTargetCapacity(uint32_t slots)
    {
        m_targetCapacity = slots;
        NoteValueChange();
    }
    uint32_t GetTargetCapacity() const { return m_targetCapacity; }

    bool IsInt() const { return m_isInt; }
    // True when an update does nothing but write the channels into the
    // member: no keys, no modifiers.
    bool HasPlainUpdate() const { return !m_keyframes && !m_modifiers.HasModifiers(); }
    // The member's slots an update writes (none without a member), and
    // whether they are integers.
    uint32_t GetWrittenSlots() const { return m_target ? std::min(m_numChannels, m_targetCapacity) : 0; }
    bool WritesInts() const { return m_target.HoldsInts(); }
    float GetChannelValue(uint32_t channel) const;
    void SetChannelValue(float value, uint32_t channel);
    void SetChannelValueInt(int32_t value, uint32_t channel);
    const float* GetValues() const { return Values(); }
    void SetNumChannels(uint32_t count);

    float GetRangeMin() const { return m_rangeMin; }
    float GetRangeMax() const { return m_rangeMax; }
    void SetRangeMin(float min) { m_rangeMin = min; }
    void SetRangeMax(float max) { m_rangeMax = max; }
    void WidenRange();

    // The values at the time, one per channel, into destination.
    void EvaluateInto(float time, float* destination);

    void SetValuesAt(int32_t frame, const float* values, bool autoKey, int32_t interpolation, bool createKey);
    void SetIntValuesAt(int32_t frame, const int32_t* values, bool autoKey, int32_t interpolation);

    // The exposed-parameter forms: at most four channels. Answers the length
    // written (0 without channels).
    int32_t GetExposedValueText(char* buffer, size_t size, bool asDegrees) const;
    std::string GetExposedValueString(bool asDegrees) const;
    // True when anything may have changed.
    bool SetExposedValueText(const char* text, bool fromDegrees);

    // The channel count, channel values, a copy of the key set when the
    // source has one, and (when asked) clones of its modifiers appended.
    // Member writes stay within the declared slots whatever the new count.
    void CopyValueFrom(const PropertyNumber& source, bool withModifiers);
    void CopyRangeFrom(const PropertyNumber& source)
    {
        m_rangeMin = source.m_rangeMin;
        m_rangeMax = source.m_rangeMax;
    }

    void BindEnvelope(uint32_t channel, Core::Envelope* envelope);
    void CopyToCurve(Core::GradientCurve* curve) const;

    void AddRecordedValue(int32_t frame, float value);
    float GetRecordedValue(int32_t frame) const;
    const std::vector<RecordedValue>& GetRecordedValues() const { return m_recordedValues; }

private:
    bool Create(const std::string& name, const std::string& defaultText, bool isInt);
    void ChooseRange(float firstValue);
    // Sets channel i from each comma-separated piece, growing the property
    // when a piece lies beyond the channels. Answers whether a channel was
    // added or changed by more than tolerance.
    bool SetValuesFromText(const char* text, bool fromDegrees, float tolerance);
    void WriteThroughModifiers(float time);
    bool IsAnimatable();
    void SetKeyValues(Core::KeyframeKey* key, const float* values) const;

    float* Values() { return m_onHeap ? m_heapValues.get() : m_inlineValues; }
    const float* Values() const { return m_onHeap ? m_heapValues.get() : m_inlineValues; }

    // What every update touches comes first, so that it shares the cache
    // lines of the base's keyframe set and modifier list.
    uint32_t m_numChannels = 0;
    // 32-bit slots of the member: the declared channel count unless the
    // declaration states more. Channels beyond it are kept and saved, never
    // written into the member.
    uint32_t m_targetCapacity = 0;
    Target m_target;
    bool m_isInt = false;
    // The channel values: the inline block while 16 are enough, else a block
    // of the channel count on the heap.
    bool m_onHeap = false;
    float m_inlineValues[kMinValueCapacity] = {};
    std::unique_ptr<float[]> m_heapValues;
    float m_rangeMin = 0.0f;
    float m_rangeMax = 1.0f;
    std::vector<RecordedValue> m_recordedValues;
};

} // namespace Halvenmark::FXBase
