#mode(ecma)
// The demo's masks have no dialog variables to prepare.
