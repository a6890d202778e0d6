#pragma once
// One allocation for a model object and its reference count, for classes whose constructors are
// private to their factories: such a class names NBSharedAllocator<itself> as a friend and its
// factories call nb_makeShared.
#include <cstddef>
#include <memory>
#include <utility>

template <class T>
struct NBSharedAllocator {
    using value_type = T;

    NBSharedAllocator() = default;
    template <class U>
    NBSharedAllocator(const NBSharedAllocator<U>&) {}

    T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* block, size_t count) { std::allocator<T>().deallocate(block, count); }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
    template <class U>
    void destroy(U* object) {
        object->~U();
    }

    template <class U>
    bool operator==(const NBSharedAllocator<U>&) const {
        return true;
    }
};

template <class T, class... Args>
std::shared_ptr<T> nb_makeShared(Args&&... args) {
    return std::allocate_shared<T>(NBSharedAllocator<T>(), std::forward<Args>(args)...);
}
