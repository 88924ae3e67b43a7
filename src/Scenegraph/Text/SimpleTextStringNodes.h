#pragma once

#include <cstdint>
#include <string>

#include "Scenegraph/Envelope.h"
#include "Scenegraph/Text/TextStringNode.h"

namespace Halvenmark::Core {
class CSVTable;
}

namespace Halvenmark::Scenegraph {

// The scene time as minutes, seconds and hundredths; minutes do not wrap.
class TimecodeStringNode : public TextStringNode
{
public:
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    const std::wstring& GetText() override { return m_text; }

    static std::string Format(double seconds);

    std::wstring m_text;

private:
    void Refresh(const TransformState& ctx);
};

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

// An animatable number with decimal places, a decimal point and digit
// grouping.
class ValueTextStringNode : public TextStringNode
{
public:
    static constexpr int32_t kMaxDecimalPlaces = 32;

    ValueTextStringNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    const std::wstring& GetText() override;

    // The fraction is rounded on its own and does not carry into the whole
    // part, so 12.999 at two places shows 12.00.
    static std::string Format(float value, int32_t decimalPlaces, const std::string& decimalPoint,
                              const std::string& digitSeparator);

    Envelope m_valueEnvelope{"Value", 0.0f};
    std::string m_digitSeparator;
    std::string m_decimalPoint = ".";
    int32_t m_decimalPlaces = 4;
    std::wstring m_text;
};

// One cell of a CSV table: by index through the whole table, or by column and
// row.
class CSVTextStringNode : public TextStringNode
{
public:
    enum SelectionMode : int32_t
    {
        ByIndex = 0,
        ByColumnAndRow = 1,
    };

    CSVTextStringNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    const std::wstring& GetText() override;

    Envelope m_readIndex{"Read Index", 0.0f};
    Envelope m_rowIndex{"Row Index", 0.0f};
    // Of a CSV resource; not owned.
    Core::CSVTable* m_csvData = nullptr;
    int32_t m_selectionMode = ByIndex;
    std::wstring m_text;
};

// The last string received on an OSC address; keeps it until another one
// arrives.
class OSCTextStringNode : public TextStringNode
{
public:
    const std::wstring& GetText() override;
    // Stores the address and, when the application's OSC handler exists,
    // registers it there.
    void SetAddress(const char* address);

    std::string m_oscAddress;
    std::wstring m_text;
};

} // namespace Halvenmark::Scenegraph
