#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "Base/Ref.h"
#include "Base/RefCounter.h"

namespace Halvenmark::D3D11 {

// The objects that every user of a kind shares, by name. An entry holds no
// reference of its own: the first user makes the object, every user holds a
// reference, and the last to let go forgets the entry, so that a later user
// makes the object anew.
class SharedObjects
{
public:
    // The live object under `key`, or null.
    Core::RefCounter* Find(std::string_view key) const;
    void Remember(std::string_view key, Core::RefCounter* object);
    // Forgets `key` when it still names `object` (which may be gone).
    void Forget(std::string_view key, const Core::RefCounter* object);
    size_t GetCount() const;

    // The object shared under `key` in `table`, made by `make` (which
    // returns a new object whose reference it hands over, or null) when
    // none is alive.
    template <typename T, typename Make>
    static auto Take(const std::shared_ptr<SharedObjects>& table, std::string_view key, Make make);

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Core::RefCounter*, std::less<>> m_objects;
};

// One user's reference to a shared object. It moves, never copies; ending
// it (or Reset) lets go of the reference and forgets the entry when it was
// the last. It keeps the table alive, so it may end after the device.
template <typename T>
class SharedRef
{
public:
    SharedRef() = default;
    SharedRef(std::shared_ptr<SharedObjects> table, std::string key, Core::Ref<T> object)
        : m_table(std::move(table))
        , m_key(std::move(key))
        , m_object(std::move(object))
    {
    }
    ~SharedRef() { Reset(); }

    SharedRef(SharedRef&& other) noexcept = default;
    SharedRef& operator=(SharedRef&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_table = std::move(other.m_table);
            m_key = std::move(other.m_key);
            m_object = std::move(other.m_object);
        }
        return *this;
    }
    SharedRef(const SharedRef&) = delete;
    SharedRef& operator=(const SharedRef&) = delete;

    T* Get() const { return m_object.Get(); }
    T* operator->() const { return m_object.Get(); }
    T& operator*() const { return *m_object; }
    operator T*() const { return m_object.Get(); }

    void Reset()
    {
        T* object = m_object.Detach();
        if (object && object->Release() == 0 && m_table)
            m_table->Forget(m_key, object);
        m_table.reset();
        m_key.clear();
    }

private:
    std::shared_ptr<SharedObjects> m_table;
    std::string m_key;
    Core::Ref<T> m_object;
};

template <typename T, typename Make>
auto SharedObjects::Take(const std::shared_ptr<SharedObjects>& table, std::string_view key, Make make)
{
    if (Core::RefCounter* found = table->Find(key))
        return SharedRef<T>(table, std::string(key), Core::Ref<T>(static_cast<T*>(found)));
    Core::Ref<T> made(make(), Core::AdoptRef);
    if (!made)
        return SharedRef<T>();
    table->Remember(key, made.Get());
    return SharedRef<T>(table, std::string(key), std::move(made));
}

} // namespace Halvenmark::D3D11
