// The script classes Error (with its six kinds), Array and Object. They
// have no methods: each fills the new object from the constructor's
// arguments and clears the native-binding mark, so the object stays a
// plain script object of its class.
#pragma once

#include "script/bindings/object_bind.h"

namespace QVB {

// "message": the first argument's text ("" without one); "name": the
// class name the object was made under (TypeError, ...).
class Bind_Error final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

private:
    Bind_Error* m_self = this;
};

// One text: that text as the only element. One number n: n undefined
// elements (none below 1). Two or more arguments: the arguments in order.
class Bind_Array final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;
    // new Array(n) fills at most this many elements one by one; a larger n
    // only sets the length (the elements read as undefined all the same).
    static constexpr int32_t kMaxFilledLength = 1 << 20;

private:
    Bind_Array* m_self = this;
};

// Each argument becomes the property named by the key its syntax node
// carries.
class Bind_Object final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

private:
    Bind_Object* m_self = this;
};

} // namespace QVB
