// Boxed values: every holder owns exactly one copy.
#include "bsc/abstract_data.h"

namespace Bsc {

AbstractData::AbstractData() : _data(nullptr), _type(nullptr), _clone(nullptr), _delete(nullptr) {}

AbstractData::AbstractData(void* data, const std::type_info* type, CloneFunction cloneFunction,
                           DeleteFunction deleteFunction)
    : _data(data), _type(type), _clone(cloneFunction), _delete(deleteFunction)
{
}

// A holder without a clone function cannot copy its value, so the copy is left empty rather than sharing it.
AbstractData::AbstractData(const AbstractData& other)
    : _data(other._data && other._clone ? other._clone(other._data) : nullptr), _type(other._type),
      _clone(other._clone), _delete(other._delete)
{
}

AbstractData& AbstractData::operator=(const AbstractData& other)
{
    if (&other != this) {
        AbstractData copy(other);
        release();
        _data = copy._data;
        _type = copy._type;
        _clone = copy._clone;
        _delete = copy._delete;
        copy._data = nullptr;
    }
    return *this;
}

AbstractData::~AbstractData() { release(); }

void AbstractData::release()
{
    if (_data && _delete)
        _delete(_data);
    _data = nullptr;
}

bool AbstractData::Empty() const { return _data == nullptr; }

const std::type_info* AbstractData::Type() const { return _type; }

const void* AbstractData::Data() const { return _data; }

} // namespace Bsc
