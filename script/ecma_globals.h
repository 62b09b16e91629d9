// The built-in global functions of the language core (conversions, URI
// coding, object helpers, evaluation, JSON, shared objects).
#pragma once

namespace QVB {

// Links the registrations into every program that runs scripts: a static
// library only contributes the objects that something refers to.
void LinkEcmaGlobals();

} // namespace QVB
