#pragma once

#include <cstddef>
#include <utility>

namespace Halvenmark::Core {

// Tag for Ref's constructor that takes over a reference the caller already
// holds (a freshly created object, or one handed out by a getter that added
// a reference) instead of adding another.
struct AdoptRefTag {};
inline constexpr AdoptRefTag AdoptRef{};

// Owner of one reference to an object with AddRef()/Release(): the engine's
// RefCounter objects and the GPU layer's objects alike. Copying adds a
// reference, moving hands it over, destruction and Reset drop it. The
// pointer's owner is always visible at the type, so no reference is paired
// by hand.
template <typename T>
class Ref
{
public:
    Ref() = default;
    Ref(std::nullptr_t) {}

    // Shares the object: adds a reference of its own.
    explicit Ref(T* object) : m_object(object) { AddRefObject(); }
    // Takes over the caller's reference.
    Ref(T* object, AdoptRefTag) : m_object(object) {}

    Ref(const Ref& other) : m_object(other.m_object) { AddRefObject(); }
    Ref(Ref&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }

    template <typename U>
    Ref(const Ref<U>& other) : m_object(other.Get()) { AddRefObject(); }
    template <typename U>
    Ref(Ref<U>&& other) noexcept : m_object(other.Detach()) {}

    ~Ref() { ReleaseObject(); }

    Ref& operator=(const Ref& other)
    {
        Ref(other).Swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept
    {
        Ref(std::move(other)).Swap(*this);
        return *this;
    }
    Ref& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // Drops the held reference (if any).
    void Reset() { Ref().Swap(*this); }
    // Shares `object` in place of the held one.
    void Reset(T* object) { Ref(object).Swap(*this); }
    // Takes over the caller's reference to `object` in place of the held one.
    void Reset(T* object, AdoptRefTag) { Ref(object, AdoptRef).Swap(*this); }

    // Gives the held reference to the caller, who must release it.
    [[nodiscard]] T* Detach()
    {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }

    // For functions that fill a T** out-parameter with a new reference: the
    // held reference is dropped first, so nothing leaks when it is reused.
    T** operator&()
    {
        Reset();
        return &m_object;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    void Swap(Ref& other) noexcept { std::swap(m_object, other.m_object); }

    friend bool operator==(const Ref& a, const Ref& b) { return a.m_object == b.m_object; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.m_object == nullptr; }
    friend bool operator==(const Ref& a, const T* b) { return a.m_object == b; }

private:
    void AddRefObject()
    {
        if (m_object)
            m_object->AddRef();
    }
    void ReleaseObject()
    {
        if (m_object)
            m_object->Release();
    }

    T* m_object = nullptr;
};

// Takes over a reference the caller holds: `auto node = MakeRefAdopted(new Node(...));`
template <typename T>
Ref<T> MakeRefAdopted(T* object)
{
    return Ref<T>(object, AdoptRef);
}

} // namespace Halvenmark::Core
