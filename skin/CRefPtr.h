/*
 * Keeps the count inside the object, so a second CRefPtr may be built from the same raw pointer
 * and still share it. Copies add a reference, moves hand theirs over. T must derive from
 * CRefObject, and the plain int count needs outside locking when threads share an object.
 */
#pragma once
// Intrusive reference counting shared by the program's caches: an object lives while a
// CRefPtr holds it and is deleted through its virtual destructor when the last one lets go.
#include <utility>

class CRefObject {
public:
    virtual ~CRefObject() = default;
    int RefCount() const { return m_refs; }

private:
    // Zero until the first CRefPtr takes the object and makes it 1.
    int m_refs = 0;

    template <typename T> friend class CRefPtr;
};

template <typename T> class CRefPtr {
public:
    CRefPtr() = default;
    explicit CRefPtr(T* object) : m_object(object) { AddRef(); }
    CRefPtr(const CRefPtr& other) : m_object(other.m_object) { AddRef(); }
    CRefPtr(CRefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~CRefPtr() { Release(); }

    CRefPtr& operator=(const CRefPtr& other)
    {
        // The copy takes its reference before the old object loses one, so assigning a handle to
        // itself cannot delete the object.
        CRefPtr copy(other);
        std::swap(m_object, copy.m_object);
        return *this;
    }
    CRefPtr& operator=(CRefPtr&& other) noexcept
    {
        // Without this test a self-move would release the object and leave the handle null.
        if (this != &other) {
            Release();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    void AddRef()
    {
        if (m_object)
            ++static_cast<CRefObject*>(m_object)->m_refs;
    }
    void Release()
    {
        if (m_object && --static_cast<CRefObject*>(m_object)->m_refs == 0)
            delete static_cast<CRefObject*>(m_object);
        m_object = nullptr;
    }

    T* m_object = nullptr;
};

template <typename T, typename... Args> CRefPtr<T> MakeRef(Args&&... args)
{
    return CRefPtr<T>(new T(std::forward<Args>(args)...));
}
