#pragma once
// QVSmartPtr: a shared pointer made of the object pointer and a shared counter.
//
// Copies share the counter and change it atomically, so pointers to one object may be copied and
// released on different threads; the last release deletes the object through its (virtual)
// destructor and frees the counter. The object itself is not protected: whoever uses it must
// serialise that use.

#include <atomic>
#include <cstdint>
#include <utility>

template <class T> class QVSmartPtr {
public:
    QVSmartPtr() = default;
    // Takes ownership of `object` with a fresh counter of 1 (nothing held for null).
    explicit QVSmartPtr(T* object)
        : m_object(object), m_count(object ? new std::atomic<int32_t>(1) : nullptr) {}
    QVSmartPtr(const QVSmartPtr& other) : m_object(other.m_object), m_count(other.m_count) {
        if (m_count)
            m_count->fetch_add(1, std::memory_order_relaxed);
    }
    QVSmartPtr(QVSmartPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)),
          m_count(std::exchange(other.m_count, nullptr)) {}
    ~QVSmartPtr() { Release(); }

    // Sharing the object already held does nothing; otherwise the old one is released first.
    QVSmartPtr& operator=(const QVSmartPtr& other) {
        if (other.m_object == m_object)
            return *this;
        QVSmartPtr copy(other);
        Swap(copy);
        return *this;
    }
    QVSmartPtr& operator=(QVSmartPtr&& other) noexcept {
        if (this != &other) {
            Release();
            m_object = std::exchange(other.m_object, nullptr);
            m_count = std::exchange(other.m_count, nullptr);
        }
        return *this;
    }

    // Holds `object` with a fresh counter; nothing happens when it is the object already held.
    void Reset(T* object = nullptr) {
        if (object == m_object)
            return;
        QVSmartPtr fresh(object);
        Swap(fresh);
    }

    // Lets go of the object; the last release deletes it.
    void Release() {
        if (m_count && m_count->fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete m_object;
            delete m_count;
        }
        m_object = nullptr;
        m_count = nullptr;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // The current number of pointers sharing the object; 0 when none is held.
    int32_t GetUseCount() const { return m_count ? m_count->load(std::memory_order_relaxed) : 0; }

    void Swap(QVSmartPtr& other) noexcept {
        std::swap(m_object, other.m_object);
        std::swap(m_count, other.m_count);
    }

private:
    T* m_object = nullptr;
    std::atomic<int32_t>* m_count = nullptr;
};
