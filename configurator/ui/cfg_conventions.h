#pragma once
// What every cfg built-in function shares: how it finds the configuration that the calling
// session has open (and that configuration's current object and data node), how it turns a
// script's attribute path into an object path, how it reads "value" arguments and how it
// stores its result.
//
// A session keeps three items in the data store: CFG_THIS (the current configuration),
// CONFIGURATIONS_THIS (the current configuration object, the definition side) and
// CFGDATA_THIS (the current data node, the value side). Each is looked up afresh on every
// call with a checked downcast, so a missing item or an object of another class counts as
// absent and the function answers its failure result.
#include "foundation/norq_string.h"
#include "foundation/variant_value.h"

class CCFGData;
class CCFGObject;
class CQVConfiguration;
class CQVRange;
class IQVObject;

class CCorvelExecuter;
class TreeNode;
namespace QVB {
class CVVal;
} // namespace QVB

namespace cfgui {

// The session items.
inline constexpr const char kConfigurationItem[] = "CFG_THIS";
inline constexpr const char kObjectItem[] = "CONFIGURATIONS_THIS";
inline constexpr const char kDataItem[] = "CFGDATA_THIS";
inline constexpr const char kSubmitParameterItem[] = "QVSUBMITEVENTPAR2";

// PARENT. becomes OWNER., "[" becomes ".RANGE." and "]" goes, each over the whole text, in this
// order: PARENT.Size[2] is OWNER.Size.RANGE.2. Nothing else is changed or checked.
CNorqString NormalizeCFGPath(const CNorqString& path);

// The store path <session>.<item>[.<path>][.<tail>] (empty parts are left out).
CNorqString SessionItemPath(const CNorqString& session, const char* item,
                            const CNorqString& path = CNorqString(), const char* tail = nullptr);

// The object-model object at a store path: a store node, or an object value that an object on
// the way holds at the rest of the path. Null when there is none. Borrowed.
IQVObject* StoreObject(const CNorqString& path);

// The session's current configuration, configuration object and data node (null when the
// item is missing or holds another class).
CQVConfiguration* SessionConfiguration(const CNorqString& session);
CCFGObject* SessionObject(const CNorqString& session);
CCFGData* SessionData(const CNorqString& session);
// The range at <session>.CFGDATA_THIS.<path>.RANGE (path already normalised), or null.
CQVRange* SessionDataRange(const CNorqString& session, const CNorqString& path);

// The configuration of the ident in the session, built and initialised on the first request,
// and made the session's CFG_THIS; null when the catalogue has no such configurable product.
// The catalogue's data server is started first when the program has not started it yet (a
// command-line script runs before the catalogue's start-up).
CQVConfiguration* OpenConfiguration(const CNorqString& session, const CNorqString& ident);

// The session of the calling script.
CNorqString Session(CCorvelExecuter* executer);
// Argument n as an attribute path, normalised.
CNorqString PathArg(CCorvelExecuter* executer, TreeNode* call, size_t n);

// A "value" argument: a string stays a STRING variant, anything else becomes a DOUBLE
// variant of its number.
CVariant ValueArgument(CCorvelExecuter* executer, const QVB::CVVal& value);
// The number of a "number" argument (the double itself when it is one).
double NumberArgument(const QVB::CVVal& value);

// Results. A boolean is the script boolean; a flag number the double 1.0 or 0.0.
void SetBooleanResult(TreeNode* call, bool value);
void SetFlagResult(TreeNode* call, bool value);
void SetIntegerResult(TreeNode* call, int32_t value);
void SetNumberResult(TreeNode* call, double value);
void SetTextResult(TreeNode* call, const CNorqString& text);
void SetUndefinedResult(TreeNode* call);
// A value read from the configuration: a numeric value gives its number, except that one
// without a value gives undefined when undefinedWhenUnset is set; any other value its text
// (empty for an empty variant).
void SetVariantResult(TreeNode* call, const CVariant& value, bool undefinedWhenUnset);

// The trace channel of the cfg functions' diagnostics; written only with the application's
// debug switch on.
void CfgScriptTrace(const char* format, const char* argument);

} // namespace cfgui
