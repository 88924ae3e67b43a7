#pragma once

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Resource/MDDFile.h"

namespace Halvenmark::Fwd {

// A point cache on the render side: its positions in one structured buffer
// of F x P elements of 12 bytes, in the order the reader stored them.
class MDDFile : public HalvenmarkResource::MDDFile
{
public:
    MDDFile();
    ~MDDFile() override;

    // Rebuilds the position buffer; a cache without points holds none.
    bool CreateGPUResources() override;

    D3D11::StructuredBuffer* GetPointBuffer() const { return m_pointBuffer.Get(); }

    Core::Ref<D3D11::StructuredBuffer> m_pointBuffer;
};

} // namespace Halvenmark::Fwd
