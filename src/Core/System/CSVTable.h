#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/System/Array.h"

namespace Halvenmark::Core {

// A comma-separated (or otherwise separated) table read whole into memory
// and split into cells. Empty cells are not stored and take no index, so a
// cell index counts only cells with text, across all rows in reading order.
class CSVTable
{
public:
    // Files larger than this are refused instead of read into memory.
    static constexpr uint64_t kMaxFileSize = 256ull * 1024 * 1024;

    CSVTable() = default;
    ~CSVTable() { Clear(); }

    CSVTable(const CSVTable&) = delete;
    CSVTable& operator=(const CSVTable&) = delete;

    // False only when the file cannot be opened or read whole.
    [[nodiscard]] bool Load(const std::string& path, char separator);
    // Takes a copy of the bytes and splits them.
    void LoadFromMemory(const char* data, uint64_t size, char separator);

    // The cell's text read as a decimal number; 0 for an index past the end.
    float GetFloat(int32_t index);
    // The cell `column` cells after the row's first; a column beyond the end
    // of its row reads on into the following rows.
    float GetFloat(int32_t column, int32_t row);
    // The cell's text, valid until the next call; empty past the end.
    const std::string& GetString(int32_t index);
    const std::string& GetString(int32_t column, int32_t row);

    // The names some callers know these by.
    float GetNumber(int32_t index) { return GetFloat(index); }
    float GetNumberAt(int32_t column, int32_t row) { return GetFloat(column, row); }
    const std::string& GetCell(int32_t index) { return GetString(index); }
    const std::string& GetCellAt(int32_t column, int32_t row) { return GetString(column, row); }

    int32_t GetNumCells() const { return m_cells.GetCount(); }
    // Rows that hold at least one cell.
    int32_t GetNumRows() const;

    void Clear();

private:
    struct Cell
    {
        const char* start;
        int32_t length;
    };

    void Split(char separator);
    // The cell index of (column, row), or -1 when outside the table.
    int32_t CellIndex(int32_t column, int32_t row) const;

    std::unique_ptr<char[]> m_text;
    uint64_t m_size = 0;
    Array<Cell> m_cells;
    Array<int32_t> m_rowStarts;
    std::string m_scratch;
};

} // namespace Halvenmark::Core
