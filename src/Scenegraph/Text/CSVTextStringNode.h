#pragma once

#include <cstdint>
#include <string>

#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Text/TextStringNode.h"

namespace Halvenmark::Core {
class CSVTable;
}

namespace Halvenmark::Scenegraph {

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

} // namespace Halvenmark::Scenegraph
