/*
 * Keeps one set of scratch pools for imports and hands out vertex instances from it. The
 * constructor registers the object in m_instance and the destructor clears it again, so
 * AcquireTemporaryBuffers can share the registered set or create one. An instance's number is its
 * pool position, which lets GetVertexInstance turn it back into a pointer until Reset rewinds the
 * pools.
 */
#include "Resource/ObjectLoaderAllocator.h"

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

ObjectLoadTemporaryBuffers* ObjectLoadTemporaryBuffers::m_instance = nullptr;

ObjectLoadTemporaryBuffers::ObjectLoadTemporaryBuffers()
{
    HM_ASSERT(m_instance == 0);
    m_instance = this;
}

ObjectLoadTemporaryBuffers::~ObjectLoadTemporaryBuffers()
{
    HM_ASSERT(m_instance == this);
    m_instance = nullptr;
}

// Pointers and numbers given out before this call must not be used afterwards, as new records
// overwrite the same blocks. The spare list storage and the renumbering tables are left as they
// are.
void ObjectLoadTemporaryBuffers::Reset()
{
    m_vertexMapLinkBuffer.Reset();
    m_vertexMapListBuffer.Reset();
    m_cornerBuffer.Reset();
    m_vertexInstanceBuffer.Reset();
    m_instanceExtrasBuffer.Reset();
    m_neighbourBuffer.Reset();
    m_boneWeightBuffer.Reset();
    m_floodQueue.Clear();
}

VertexInstance* ObjectLoadTemporaryBuffers::GetVertexInstance(uint32_t number) const
{
    const uint32_t idx = number;
    HM_ASSERT(idx < m_vertexInstanceBuffer.GetNumItems());
    if (idx >= m_vertexInstanceBuffer.GetNumItems())
        return nullptr;
    return m_vertexInstanceBuffer.Get(idx);
}

int64_t ObjectLoadTemporaryBuffers::GetVertexInstanceNumber(const VertexInstance* instance) const
{
    return m_vertexInstanceBuffer.FindNumber(instance);
}

VertexInstance* ObjectLoadTemporaryBuffers::NewVertexInstance()
{
    // Read before Allocate raises the count: with 5 instances in the pool, the new one is number
    // 5.
    const uint32_t number = m_vertexInstanceBuffer.GetNumItems();
    VertexInstance* instance = m_vertexInstanceBuffer.Allocate();
    instance->m_number = number;
    return instance;
}

VertexInstance* ObjectLoadTemporaryBuffers::NewVertexInstance(const VertexInstance& from)
{
    const uint32_t number = m_vertexInstanceBuffer.GetNumItems();
    VertexInstance* instance = m_vertexInstanceBuffer.Allocate(from);
    // The copy arrives with the number of `from`, so it has to be overwritten.
    instance->m_number = number;
    if (from.m_extras)
        instance->m_extras = m_instanceExtrasBuffer.Allocate(*from.m_extras);
    return instance;
}

// Pools count whole blocks, so a single element reports 1024 elements' worth, and Reset does not
// lower their share.
uint64_t ObjectLoadTemporaryBuffers::GetReservedBytes() const
{
    return m_vertexMapLinkBuffer.GetReservedBytes() + m_vertexMapListBuffer.GetReservedBytes() +
           m_cornerBuffer.GetReservedBytes() +
           m_vertexInstanceBuffer.GetReservedBytes() + m_instanceExtrasBuffer.GetReservedBytes() +
           m_neighbourBuffer.GetReservedBytes() +
           m_boneWeightBuffer.GetReservedBytes() +
           static_cast<uint64_t>(m_floodQueue.GetCapacity()) * sizeof(ObjectLoadVertex*);
}

ObjectLoadTemporaryBuffers* AcquireTemporaryBuffers()
{
    if (ObjectLoadTemporaryBuffers::m_instance)
    {
        ObjectLoadTemporaryBuffers::m_instance->AddRef();
        return ObjectLoadTemporaryBuffers::m_instance;
    }
    return new ObjectLoadTemporaryBuffers;
}

} // namespace Halvenmark::HalvenmarkResource
