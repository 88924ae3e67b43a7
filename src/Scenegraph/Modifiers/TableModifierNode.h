#pragma once

#include "Core/System/Array.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Remaps "Value" through a table of ranges: the first row whose input range
// holds the value maps it linearly onto the row's output range; a value no
// row holds passes unchanged.
class TableModifierNode : public BaseModifierNode
{
public:
    struct Row
    {
        float inStart = 0.0f;
        float inEnd = 0.0f;
        float outStart = 0.0f;
        float outEnd = 0.0f;
    };

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    void ClearRows() { m_rows.Clear(); }
    void AddRow(float inStart, float inEnd, float outStart, float outEnd) { m_rows.Add({inStart, inEnd, outStart, outEnd}); }
    int32_t GetNumRows() const { return m_rows.GetCount(); }
    const Row& GetRow(int32_t index) const { return m_rows[index]; }

    // The table's mapping of x.
    float Map(float x) const;

    Envelope m_valueEnvelope{"Value", 0.0f};

private:
    Core::Array<Row> m_rows;
};

} // namespace Halvenmark::Scenegraph
