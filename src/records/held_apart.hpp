#pragma once
// A part of a record that few records need at any one time: on the heap from its first write
// until it is released, none otherwise, so that every other record goes without its room. A copy
// of the record copies it whole.

#include <memory>

namespace tamrix {

template <class T>
class HeldApart {
public:
    HeldApart() = default;
    HeldApart(const HeldApart& other) : m_part(copied(other)) {}
    HeldApart& operator=(const HeldApart& other) {
        if (this != &other) m_part = copied(other);
        return *this;
    }
    HeldApart(HeldApart&&) noexcept = default;
    HeldApart& operator=(HeldApart&&) noexcept = default;
    ~HeldApart() = default;

    // The part, made (value-initialised) on first use.
    T& hold() {
        if (!m_part) m_part = std::make_unique<T>();
        return *m_part;
    }
    // The part; none before its first write or after its release.
    const T* get() const noexcept { return m_part.get(); }
    void release() noexcept { m_part.reset(); }

private:
    static std::unique_ptr<T> copied(const HeldApart& other) {
        return other.m_part ? std::make_unique<T>(*other.m_part) : nullptr;
    }
    std::unique_ptr<T> m_part;
};

} // namespace tamrix
