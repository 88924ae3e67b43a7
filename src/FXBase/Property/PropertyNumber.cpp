/*
 * Parses default text into channel values, refreshes them from keyframes and writes them into the
 * bound member. CreateInt or CreateFloat comes first and succeeds only once: it fixes the slot
 * kind, then Create picks the range and sizes the channel storage. Update overwrites the keyed
 * channels with the set's held or evaluated values and then writes the member, directly or through
 * the modifiers, so the channels themselves stay unmodified. The setters change either the
 * channels or the keys, depending on whether the property is animatable and has a keyframe set.
 * NoteValueChange follows direct channel edits, NotifyOwner the frame-based setters.
 */
#include "FXBase/Property/PropertyNumber.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Core/Math/GradientCurve.h"
#include "Core/Math/Keyframe.h"
#include "Core/System/Envelope.h"
#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyModifier.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

constexpr uint32_t kPalette[PropertyNumber::kNumPaletteColours] = {
    0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808000, 0x008080, 0x800080,
    0x0080FF, 0x00FF80, 0xFF0080, 0x8000FF, 0x80FF00, 0xFF8000, 0x00C0FF, 0x00FFC0, 0xFF00C0,
    0xC000FF, 0xC0FF00, 0xFFC000, 0x0080C0, 0x00C080, 0xC00080, 0x8000C0, 0x80C000, 0xC08000,
    0x8080FF, 0x80FF80, 0xFF8080, 0xFF80C0, 0xFFC080, 0xC0FF80, 0x80FFC0, 0x80C0FF, 0xC080FF,
};

// The palette entry the next new number property takes.
std::atomic<uint32_t>& NextPaletteColour()
{
    // A local static is set up on first use, so properties constructed during static
    // initialisation can already draw from it. The atomic keeps two threads from taking the same
    // count.
    static std::atomic<uint32_t> next{0};
    return next;
}

constexpr float kPi = 3.1415927f;
// Values below this are negative enough to give a symmetric range.
constexpr float kNegativeRangeThreshold = -0.00001f;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kDegreesToRadians = 0.017453292519943295;
// Finer than the spacing of floats near 1 (about 1e-7), so for values of that size any difference
// at all counts as a change.
constexpr float kExposedChangeTolerance = 1e-9f;
constexpr uint32_t kMaxExposedChannels = 4;
constexpr int32_t kRecordedValueBlock = 128;

// Copies a few floats without a library call: most properties have one to
// four channels, and this runs for every property every frame.
inline void CopyFloats(float* destination, const float* source, uint32_t count)
{
    // Each case falls into the one below it: a count of 3 copies slots 2, 1 and 0. Source and
    // destination must not overlap, because the default case is a memcpy.
    switch (count)
    {
    case 4:
        destination[3] = source[3];
        [[fallthrough]];
    case 3:
        destination[2] = source[2];
        [[fallthrough]];
    case 2:
        destination[1] = source[1];
        [[fallthrough]];
    case 1:
        destination[0] = source[0];
        [[fallthrough]];
    case 0:
        return;
    default:
        std::memcpy(destination, source, count * sizeof(float));
    }
}

bool NameIs(const std::string& name, const char* const* candidates, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (Core::CompareNoCase(name, candidates[i]) == 0)
            return true;
    return false;
}

bool NameBegins(const std::string& name, const char* prefix)
{
    return Core::CompareNoCaseN(name, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// ---- Target ---------------------------------------------------------------------

void* PropertyNumber::Target::Address() const
{
    // The variant is asked for each kind in turn. A property without a member, or one bound to a
    // null pointer, comes out as null, which is what the bool conversion tests.
    if (const auto* ints = std::get_if<int32_t*>(&m_slots))
        return *ints;
    if (const auto* floats = std::get_if<float*>(&m_slots))
        return *floats;
    return nullptr;
}

void PropertyNumber::Target::Write(uint32_t slot, float value) const
{
    // Both the kind and the pointer are checked, so a write without a member is dropped. An
    // integer slot turns 2.9 into 2 and -2.9 into -2. The slot number is not checked; callers keep
    // it below the target capacity.
    if (int32_t* const* ints = std::get_if<int32_t*>(&m_slots); ints && *ints)
        (*ints)[slot] = ProjectText::TruncateToInt(value);
    else if (float* const* floats = std::get_if<float*>(&m_slots); floats && *floats)
        (*floats)[slot] = value;
}

void PropertyNumber::Target::WriteAll(const float* values, uint32_t count) const
{
    if (int32_t* const* ints = std::get_if<int32_t*>(&m_slots); ints && *ints)
    {
        for (uint32_t c = 0; c < count; ++c)
            (*ints)[c] = ProjectText::TruncateToInt(values[c]);
    }
    else if (float* const* floats = std::get_if<float*>(&m_slots); floats && *floats)
        CopyFloats(*floats, values, count);
}

// ---- Construction -----------------------------------------------------------------

PropertyNumber::PropertyNumber()
{
    // The running count is taken modulo the palette size, so the 37th property starts again at
    // entry 0.
    SetColour(kPalette[NextPaletteColour().fetch_add(1) % kNumPaletteColours]);
}

PropertyNumber::~PropertyNumber() = default;

bool PropertyNumber::CreateInt(const std::string& name, const std::string& defaultText, int32_t* target)
{
    // A non-zero channel count marks a finished property. The check stands before the target is
    // replaced, so a refused second call leaves the first binding intact.
    if (m_numChannels != 0)
    {
        HM_REPORT(Core::Assert, "m_numChannels == 0") << "property allready created";
        return false;
    }
    m_target = Target(target);
    return Create(name, defaultText, true);
}

bool PropertyNumber::CreateFloat(const std::string& name, const std::string& defaultText, float* target)
{
    if (m_numChannels != 0)
    {
        HM_REPORT(Core::Assert, "m_numChannels == 0") << "property allready created";
        return false;
    }
    m_target = Target(target);
    return Create(name, defaultText, false);
}

bool PropertyNumber::Create(const std::string& name, const std::string& defaultText, bool isInt)
{
    m_isInt = isInt;
    SetName(name);
    SetDefaultText(defaultText);

    float values[kMaxChannels];
    uint32_t count = 0;
    bool reported = false;
    ProjectText::ForEachListPiece(defaultText, [&](uint32_t, std::string_view piece) {
        if (count < kMaxChannels)
            values[count++] = static_cast<float>(ProjectText::ParseFloat(piece));
        else if (!reported)
        {
            // The first 64 values make the property; the rest are dropped.
            HM_REPORT(Core::Assert, "nc < sizeof(c) / sizeof(c[0])") << "too many channels: " << name;
            reported = true;
        }
    });
    // The channel count is still 0 on this path, so the property does not count as created and a
    // later CreateInt or CreateFloat is accepted.
    if (count == 0)
    {
        HM_REPORT(Core::Assert, "nc > 0") << "Num channels is zero when creating property: " << name;
        return false;
    }
    // Only the first channel's default shapes the range; WidenRange can take in the others later.
    ChooseRange(values[0]);
    SetNumChannels(count);
    std::copy(values, values + count, Values());
    // A larger capacity declared before creation survives. A smaller one is raised to the channel
    // count, so the member needs at least one slot per default value.
    m_targetCapacity = std::max(m_targetCapacity, count);
    NoteValueChange();
    return true;
}

// Picks a starting range from the kind and the name, then stretches it to take in the default. The
// integer test comes first, so names matter for floats only. A float whose name begins with
// "Rotation" or "Scale" but is not in the lists keeps 0 to 1.
void PropertyNumber::ChooseRange(float firstValue)
{
    static const char* const kRotations[] = {"Rotation", "Rotation Pitch", "Rotation Heading", "Rotation Bank"};
    static const char* const kScales[] = {"Scale", "Scale X", "Scale Y", "Scale Z"};
    m_rangeMin = 0.0f;
    m_rangeMax = 1.0f;
    if (m_isInt)
        m_rangeMax = 20.0f;
    else if (NameBegins(GetName(), "Rotation"))
    {
        if (NameIs(GetName(), kRotations, 4))
        {
            m_rangeMin = -kPi;
            m_rangeMax = kPi;
        }
    }
    else if (NameBegins(GetName(), "Position"))
    {
        m_rangeMin = -10.0f;
        m_rangeMax = 10.0f;
    }
    else if (NameBegins(GetName(), "Scale") && NameIs(GetName(), kScales, 4))
        m_rangeMax = 5.0f;

    if (firstValue > m_rangeMax)
        m_rangeMax = firstValue;
    else if (firstValue < m_rangeMin)
    {
        if (firstValue < kNegativeRangeThreshold)
        {
            // A clearly negative default gets a symmetric range with one unit to spare: a
            // "Position" of -25 lies below -10 and gives -26 to 26. A tiny negative one such as
            // -0.000001 only lowers the minimum, to just under -1.
            const float magnitude = std::fabs(firstValue);
            m_rangeMin = -magnitude - 1.0f;
            m_rangeMax = magnitude + 1.0f;
        }
        else
            m_rangeMin = firstValue - 1.0f;
    }
}

// Resizes the channel storage, keeping the values that fit and zeroing new channels. Going from 3
// to 20 channels moves to a zeroed heap block with the 3 values copied in; going back to 4 copies
// 4 values inline and frees the block. Pointers from GetValues may be stale afterwards.
void PropertyNumber::SetNumChannels(uint32_t count)
{
    const uint32_t kept = std::min(m_numChannels, count);
    if (count <= kMinValueCapacity)
    {
        // The heap values must be copied out before the reset below frees them. When the values
        // are already inline they stay where they are.
        if (m_onHeap)
            std::copy_n(m_heapValues.get(), kept, m_inlineValues);
        std::fill(m_inlineValues + kept, m_inlineValues + kMinValueCapacity, 0.0f);
        m_heapValues.reset();
        m_onHeap = false;
    }
    else
    {
        std::unique_ptr<float[]> values(new float[count]());
        // Values() still answers the old storage here, because m_onHeap and the heap pointer
        // change only after the copy.
        std::copy_n(Values(), kept, values.get());
        m_heapValues = std::move(values);
        m_onHeap = true;
    }
    m_numChannels = count;
    NoteValueChange();
}

float PropertyNumber::GetChannelValue(uint32_t channel) const
{
    if (channel >= m_numChannels)
    {
        HM_REPORT(Core::Assert, "index < GetNumChannels()") << "index out of bounds";
        return 0.0f;
    }
    return Values()[channel];
}

void PropertyNumber::SetChannelValue(float value, uint32_t channel)
{
    if (channel >= m_numChannels)
    {
        HM_REPORT(Core::Assert, "channel < GetNumChannels()") << "channel out of bounds";
        return;
    }
    Values()[channel] = value;
    NoteValueChange();
    // The set holds values for its own channels only.
    if (m_keyframes && channel < Core::kMaxNumKeyframeChannels)
        m_keyframes->SetHeldValue(channel, value);
}

void PropertyNumber::SetChannelValueInt(int32_t value, uint32_t channel)
{
    if (channel >= m_numChannels)
    {
        HM_REPORT(Core::Assert, "channel < GetNumChannels()") << "channel out of bounds";
        return;
    }
    Values()[channel] = static_cast<float>(value);
    NoteValueChange();
}

// Stretches the range to take in the current channel values and never narrows it.
void PropertyNumber::WidenRange()
{
    for (uint32_t c = 0; c < m_numChannels; ++c)
    {
        if (Values()[c] > m_rangeMax)
            m_rangeMax = Values()[c];
        else if (Values()[c] < m_rangeMin)
            m_rangeMin = Values()[c];
    }
}

// ---- Update -------------------------------------------------------------------

void PropertyNumber::Update(float time, bool write)
{
    float* channels = Values();
    if (m_keyframes)
    {
        const float* values = m_keyframes->IsHeld() ? m_keyframes->GetHeldValues() : m_keyframes->Evaluate(time);
        // Channels the set does not carry keep their values.
        const uint32_t keyed =
            std::min({m_numChannels, m_keyframes->GetNumChannels(), Core::KeyframeKey::kMaxValues});
        CopyFloats(channels, values, keyed);
    }
    if (!write || !m_target || m_numChannels == 0)
        return;
    if (m_modifiers.HasModifiers())
    {
        WriteThroughModifiers(time);
        return;
    }
    // The capacity limits the write: 6 channels with a capacity of 4 fill 4 slots, and the last
    // two channels stay in the property only.
    m_target.WriteAll(channels, std::min(m_numChannels, m_targetCapacity));
}

void PropertyNumber::WriteThroughModifiers(float time)
{
    UpdateContext context;
    context.time = time;
    const float* channels = Values();
    const uint32_t count = std::min(m_numChannels, m_targetCapacity);
    for (uint32_t c = 0; c < count; ++c)
    {
        float value = channels[c];
        // Channel masks reach channel 31; later channels pass unmodified.
        for (int32_t i = 0; c < 32 && i < m_modifiers.GetNumModifiers(); ++i)
        {
            PropertyModifier* modifier = m_modifiers.GetModifier(i);
            if (modifier->GetChannelMask() & (1u << c))
                value = modifier->Apply(context, value);
        }
        m_target.Write(c, value);
    }
}

// Freezes a keyed property at its present channel values: once the set is held, Update reads these
// values instead of evaluating the keys. Without a keyframe set the channels already stay put, so
// there is nothing to do.
void PropertyNumber::HoldCurrentValue()
{
    if (!m_keyframes)
        return;
    m_keyframes->SetHeld(true);
    const uint32_t count = std::min(m_numChannels, Core::kMaxNumKeyframeChannels);
    for (uint32_t c = 0; c < count; ++c)
        m_keyframes->SetHeldValue(c, Values()[c]);
}

// Gives the values at a time without touching the channels, the member or the modifiers. The
// destination needs room for all channels; the plain values go in first and the keyed ones then
// replace the leading channels.
void PropertyNumber::EvaluateInto(float time, float* destination)
{
    if (!destination)
        return;
    std::copy_n(Values(), m_numChannels, destination);
    if (m_keyframes)
    {
        const float* values = m_keyframes->IsHeld() ? m_keyframes->GetHeldValues() : m_keyframes->Evaluate(time);
        std::copy_n(values, GetNumKeyedChannels(), destination);
    }
}

// ---- Value text ---------------------------------------------------------------

std::string PropertyNumber::GetValueString() const
{
    std::string text;
    text.reserve(m_numChannels * 10);
    for (uint32_t c = 0; c < m_numChannels; ++c)
    {
        if (c > 0)
            text.push_back(',');
        if (m_isInt)
            ProjectText::AppendInt(text, ProjectText::TruncateToInt(Values()[c]));
        else
            ProjectText::AppendFixed(text, Values()[c], 6);
    }
    return text;
}

void PropertyNumber::GetValueText(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return;
    const std::string text = GetValueString();
    // One byte is kept for the terminator, and longer text is cut: "12345" into a buffer of 4
    // gives "123".
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
}

// Pieces map to channels by position, so a shorter list leaves the remaining channels as they are,
// and "1,2,3" on a two-channel property adds a third.
bool PropertyNumber::SetValuesFromText(const char* text, bool fromDegrees, float tolerance)
{
    if (!text)
        return false;
    bool changed = false;
    bool reported = false;
    ProjectText::ForEachListPiece(text, [&](uint32_t i, std::string_view piece) {
        if (i >= kMaxChannels)
        {
            if (!reported)
                HM_WARNING() << "values beyond " << kMaxChannels << " channels ignored: " << GetName();
            reported = true;
            return;
        }
        // Parsing and the degree conversion run in double and are rounded to float once, so 180
        // degrees becomes the float nearest to pi.
        double parsed = ProjectText::ParseFloat(piece);
        if (fromDegrees)
            parsed *= kDegreesToRadians;
        const float value = static_cast<float>(parsed);
        if (i >= m_numChannels)
        {
            SetNumChannels(i + 1);
            changed = true;
        }
        // The comparison has to come before the store, which overwrites the old value. Smaller
        // differences are still stored, just not reported as a change.
        if (std::fabs(Values()[i] - value) > tolerance)
            changed = true;
        Values()[i] = value;
        NoteValueChange();
    });
    return changed;
}

void PropertyNumber::SetValueString(const std::string& text)
{
    SetValuesFromText(text.c_str(), false, 0.0f);
}

int32_t PropertyNumber::GetExposedValueText(char* buffer, size_t size, bool asDegrees) const
{
    if (!buffer || size == 0)
        return 0;
    const std::string text = GetExposedValueString(asDegrees);
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    // The length leaves out the terminator and counts what was really written, after any cut.
    return static_cast<int32_t>(length);
}

std::string PropertyNumber::GetExposedValueString(bool asDegrees) const
{
    std::string text;
    const uint32_t count = std::min(m_numChannels, kMaxExposedChannels);
    for (uint32_t c = 0; c < count; ++c)
    {
        if (c > 0)
            text.push_back(',');
        if (m_isInt)
            ProjectText::AppendInt(text, ProjectText::TruncateToInt(Values()[c]));
        else
        {
            // Only float channels are converted to degrees; the integer branch above ignores
            // asDegrees.
            const float value = asDegrees ? static_cast<float>(Values()[c] * kRadiansToDegrees) : Values()[c];
            ProjectText::AppendFixed(text, value, 8);
        }
    }
    return text;
}

bool PropertyNumber::SetExposedValueText(const char* text, bool fromDegrees)
{
    const bool changed = SetValuesFromText(text, fromDegrees, kExposedChangeTolerance);
    // Integer and keyed properties answer true whatever the comparison found, so the result means
    // "may have changed" for them, even for null text.
    return m_isInt || m_keyframes || changed;
}

// ---- Keyed setters --------------------------------------------------------------

bool PropertyNumber::IsAnimatable()
{
    PropertyQuery query;
    query.m_kind = kQueryAnimatable;
    // The flag is read only once the query has been answered, so a property whose owner does not
    // answer counts as not animatable.
    return QueryOwner(query) && query.m_animatable;
}

void PropertyNumber::SetKeyValues(Core::KeyframeKey* key, const float* values) const
{
    const uint32_t count = GetNumKeyedChannels();
    for (uint32_t c = 0; c < count; ++c)
        key->SetValue(c, values[c]);
}

// Stores values for a frame in one of four ways: plain channels without animation, an existing key
// changed, values held without a new key, or a new key added. autoKey only decides whether a
// missing set is started; once a set exists, createKey decides whether a missing key is made.
// values must hold one entry per channel.
void PropertyNumber::SetValuesAt(int32_t frame, const float* values, bool autoKey, int32_t interpolation,
                                 bool createKey)
{
    if (!values)
    {
        HM_REPORT(Core::Assert, "values != 0") << "invalid values";
        return;
    }
    const bool animatable = IsAnimatable();
    // An animatable property without keys starts a set when keys are made
    // automatically.
    if (animatable && !m_keyframes && autoKey)
        CreateKeyframes(false);
    if (!animatable || !m_keyframes)
    {
        std::copy_n(values, m_numChannels, Values());
        NoteValueChange();
    }
    else if (Core::KeyframeKey* key = m_keyframes->FindKey(frame))
    {
        SetKeyValues(key, values);
        // Ends any hold, so that Update evaluates the keys again and the changed key shows.
        m_keyframes->SetHeld(false);
    }
    else if (!createKey)
    {
        std::copy_n(values, m_numChannels, Values());
        NoteValueChange();
        const uint32_t count = std::min(m_numChannels, Core::kMaxNumKeyframeChannels);
        for (uint32_t c = 0; c < count; ++c)
            m_keyframes->SetHeldValue(c, values[c]);
        // Without the hold the next Update would evaluate the keys and overwrite the values just
        // set.
        m_keyframes->SetHeld(true);
    }
    else
    {
        Core::KeyframeKey* newKey = m_keyframes->NewKey();
        newKey->SetFrame(frame);
        newKey->SetInterpolation(interpolation);
        SetKeyValues(newKey, values);
        m_keyframes->AddKey(newKey);
        // The new frame may lie between existing ones, so the keys are put back in order after the
        // add.
        m_keyframes->SortKeys();
        m_keyframes->SetHeld(false);
    }
    NotifyOwner();
}

void PropertyNumber::SetIntValuesAt(int32_t frame, const int32_t* values, bool autoKey, int32_t interpolation)
{
    if (!values)
    {
        HM_REPORT(Core::Assert, "values != 0") << "invalid values";
        return;
    }
    std::vector<float> converted(m_numChannels);
    // Channels are floats, so integers beyond 16777216 can lose their last digits: 16777217
    // becomes 16777216.
    for (uint32_t c = 0; c < m_numChannels; ++c)
        converted[c] = static_cast<float>(values[c]);
    const bool animatable = IsAnimatable();
    if (animatable && !m_keyframes && autoKey)
        CreateKeyframes(false);
    if (!animatable || !m_keyframes)
    {
        std::copy(converted.begin(), converted.end(), Values());
        NoteValueChange();
    }
    else if (Core::KeyframeKey* key = m_keyframes->FindKey(frame))
        SetKeyValues(key, converted.data());
    else
    {
        Core::KeyframeKey* newKey = m_keyframes->NewKey();
        newKey->SetFrame(frame);
        newKey->SetInterpolation(interpolation);
        SetKeyValues(newKey, converted.data());
        m_keyframes->AddKey(newKey);
        m_keyframes->SortKeys();
        m_keyframes->SetHeld(false);
    }
    NotifyOwner();
}

// ---- Engine envelopes and curves ------------------------------------------------

void PropertyNumber::BindEnvelope(uint32_t channel, Core::Envelope* envelope)
{
    if (!envelope || channel >= m_numChannels)
        return;
    // The engine evaluates the same keys at its seconds x 100; channels the
    // set does not carry stay constant. The envelope shares the set without
    // owning it (see m_keyframes).
    std::shared_ptr<Core::Keyframe> keyframes = channel < GetNumKeyedChannels() ? m_keyframes : nullptr;
    envelope->SetKeyframes(std::move(keyframes), Values()[channel], static_cast<int32_t>(channel), 100.0f, 0.0f);
    if (GetArtnetLocation() == kNoArtnetLocation)
        envelope->m_artnetChannel = Core::kNoArtnetChannel;
    else
    {
        const uint32_t location = static_cast<uint32_t>(GetArtnetLocation());
        const Document* document = Document::GetCurrent();
        const int32_t offset = document ? document->GetArtnetGlobalOffset() : 0;
        // The wide-channel flag is masked off before the offset is added and put back from the
        // location afterwards, so the sum cannot alter it. Flag aside, location 10 with offset 512
        // gives 522. A negative offset works too, as unsigned addition wraps: 10 with -4 gives 6.
        const uint32_t index = (location & ~Core::kArtnetWideChannelBit) + static_cast<uint32_t>(offset);
        envelope->m_artnetChannel =
            static_cast<int32_t>((index & ~Core::kArtnetWideChannelBit) | (location & Core::kArtnetWideChannelBit));
    }
    envelope->m_artnetMin = HasUserRange() ? GetUserMin() : 0.0f;
    envelope->m_artnetMax = HasUserRange() ? GetUserMax() : 1.0f;
}

void PropertyNumber::CopyToCurve(Core::GradientCurve* curve) const
{
    if (!curve)
        return;
    // Two channels make one key, so 5 channels give 2 keys and the odd last channel is left out.
    const int32_t count = static_cast<int32_t>(std::min<uint32_t>(m_numChannels / 2, Core::GradientCurve::kMaxKeys));
    curve->numKeys = count;
    for (int32_t i = 0; i < count; ++i)
        curve->keys[i] = {Values()[2 * i], Values()[2 * i + 1]};
    // Unused keys repeat the last value at 1.0, so the curve's tail stays flat. With no key there
    // is no value to repeat, and the entries are left untouched.
    if (count >= 1 && count < Core::GradientCurve::kMaxKeys)
        for (int32_t i = count; i < Core::GradientCurve::kMaxKeys; ++i)
            curve->keys[i] = {1.0f, Values()[2 * count - 1]};
}

// ---- Recorded values --------------------------------------------------------------

void PropertyNumber::AddRecordedValue(int32_t frame, float value)
{
    if (frame < 0)
        return;
    const int32_t slot = frame / kFramesPerRecordedValue;
    // Rounds the slot up to a whole block and adds one more block: slot 0 gives 128 entries, slot
    // 4 (frames 20 to 24) gives 256. The slot and the four after it are therefore inside the list.
    const int32_t length = (slot + kRecordedValueBlock - 1) / kRecordedValueBlock * kRecordedValueBlock +
                           kRecordedValueBlock;
    m_recordedValues.resize(static_cast<size_t>(length), RecordedValue{0.0f, 0});
    for (int32_t s = slot; s < slot + kFramesPerRecordedValue && s < length; ++s)
        m_recordedValues[s] = {value, 0};
    // Comes after the loop, which also covers this slot and leaves it unmarked. Only marked
    // entries are answered by GetRecordedValue.
    m_recordedValues[slot] = {value, 1};
}

float PropertyNumber::GetRecordedValue(int32_t frame) const
{
    if (frame < 0 || m_recordedValues.empty())
        return 0.0f;
    const int32_t slot = frame / kFramesPerRecordedValue;
    const int32_t length = static_cast<int32_t>(m_recordedValues.size());
    if (slot >= length)
        return 0.0f;
    // Searches outward up to four slots for the nearest marked entry, trying the later side first.
    // Frame 30 is slot 6; with slots 4 and 8 marked, both two away, slot 8 wins. With nothing that
    // near, the answer is 0.
    for (int32_t d = 0; d < kFramesPerRecordedValue; ++d)
    {
        if (slot + d < length && m_recordedValues[slot + d].set)
            return m_recordedValues[slot + d].value;
        if (slot - d >= 0 && m_recordedValues[slot - d].set)
            return m_recordedValues[slot - d].value;
    }
    return 0.0f;
}

} // namespace Halvenmark::FXBase
