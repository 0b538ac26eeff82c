// A value of any type behind an owned pointer, with its type record and the functions that copy and delete it.
#pragma once

#include <typeinfo>

#include "bsc/export.h"

namespace Bsc {

class TERVO_EXPORT AbstractData {
public:
    using CloneFunction = void* (*)(const void*);
    using DeleteFunction = void (*)(void*);

    AbstractData();
    // Takes ownership of `data`.
    AbstractData(void* data, const std::type_info* type, CloneFunction cloneFunction, DeleteFunction deleteFunction);
    AbstractData(const AbstractData& other);
    AbstractData& operator=(const AbstractData& other);
    ~AbstractData();

    bool Empty() const;
    const std::type_info* Type() const;

    // The held value, for a reader that has checked `Type`; null when empty.
    const void* Data() const;

private:
    void release();

    void* _data;
    const std::type_info* _type;
    CloneFunction _clone;
    DeleteFunction _delete;
};

} // namespace Bsc
