#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Core {
class CSVTable;
}

namespace Halvenmark::Scenegraph {

// Reads a number from a CSV table: cell "Read Index" in reading order, or
// the cell "Read Index" places after the first of row "Row Index"; scaled by
// "Scale". Without a table, or past its end, the number is 0.
class CSVModifierNode : public BaseModifierNode
{
public:
    enum CSVSelectionMode : int32_t
    {
        Index1D = 0,
        ColumnAndRow2D = 1,
    };
    // Bit of m_flags: the envelopes run on the scene time rather than the
    // node's own.
    static constexpr uint32_t kSceneTimeFlag = 1;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // The number the envelopes' current values select.
    float ReadCurrent() const;

    // The table of the node's resource; not owned.
    Core::CSVTable* m_table = nullptr;
    int32_t m_selectionMode = Index1D;

    Envelope m_readIndex{"Read Index", 0.0f};
    Envelope m_rowIndex{"Row Index", 0.0f};
    Envelope m_scale{"Scale", 1.0f};
};

} // namespace Halvenmark::Scenegraph
