// The child nodes of a configuration: instantiation from the prototypes, moving the current
// pair into a child and back, editing with backups, copying, moving and deleting.
//
// Every operation that changes a child pair first checks both sides (ranges, index and
// definitions), so a refusal changes neither side nor the session aliases: a half-done change
// would pair the object of one child with the data node of another.
#include "configurator/data/configuration.h"
#include "configurator/data/configuration_helpers.h"

#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_range.h"
#include "foundation/app_services.h"
#include "foundation/debug_trace.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace cfgconf;

// Bit value 2 of LSTATE: the child nodes of this data node have been instantiated. The other bits
// belong to other states and must survive every change of this one.
constexpr long InstantiatedBit = 0x2;

// Creates a range whose slots already exist as empty variants, so that callers can assign children
// with At(i) instead of appending. With 0 elements the result is a present but empty range, which
// the callers treat differently from an attribute without a range.
CQVRange* NewRange(int elements) {
    auto* range = static_cast<CQVRange*>(GetObjectFactory().Create(QVOBJ_RANGE));
    for (int i = 0; i < elements; ++i)
        range->Append(CVariant());
    return range;
}

// The child-node attributes (OBJTYPE 1) of an object in the order of its attribute map.
std::vector<std::pair<CNorqString, CQVContainer*>> ChildNodeAttributes(CCFGObject* object) {
    // The result is a separate list because the callers set values on the attributes and add child
    // nodes to the object while they loop; iterating over the attribute map itself would be
    // exposed to those changes. The attribute pointers still belong to the object.
    std::vector<std::pair<CNorqString, CQVContainer*>> out;
    for (const auto& [name, value] : object->Children()) {
        // Attributes with plain values, or with objects that are not containers, fail the cast and
        // are left out.
        auto* attribute = dynamic_cast<CQVContainer*>(value.GetObject());
        if (attribute && LongAt(attribute, "OBJTYPE") == 1)
            out.emplace_back(name, attribute);
    }
    return out;
}

// Reads, changes and writes back LSTATE, so only the instantiated bit differs afterwards: 5
// becomes 7 when switched on, and 7 becomes 5 when switched off.
void SetLState(CCFGData* data, bool on) {
    long state = LongAt(data, "LSTATE");
    state = on ? (state | InstantiatedBit) : (state & ~InstantiatedBit);
    data->SetValue("LSTATE", CVariant(state), nullptr);
}

// Builds the alias step from a node to one of its children: attribute PARTS with index 2 gives
// ".PARTS.RANGE.2". ChildPathParent takes exactly this form off again, so the two must change
// together. A null attribute counts as an empty name.
CNorqString Suffix(const char* attribute, long index) {
    return CNorqString("." + std::string(attribute ? attribute : "") + ".RANGE." +
                       std::to_string(index));
}

} // namespace

// Cuts the last child step from an alias path. "ROOT.PARTS.RANGE.2" becomes "ROOT": the index goes
// first, then RANGE, then the attribute name. A path without the RANGE step loses only its last
// part, so "A.B" becomes "A", and a path without a dot comes back unchanged.
CNorqString CQVConfiguration::ChildPathParent(const CNorqString& path) {
    const size_t last = path.rfind('.');
    if (last == CNorqString::npos)
        return path;
    const CNorqString head = path.substr(0, last);
    const size_t last2 = head.rfind('.');
    if (last2 != CNorqString::npos && head.substr(last2 + 1) == "RANGE") {
        const CNorqString head2 = head.substr(0, last2);
        const size_t cut = head2.rfind('.');
        // No dot before the attribute name means that the path held nothing but the child step:
        // "PARTS.RANGE.2" gives an empty path.
        return cut == CNorqString::npos ? CNorqString() : head2.substr(0, cut);
    }
    return head;
}

// ---------------------------------------------------------------------------
// Instantiation and relinking

long CQVConfiguration::InstChildNodes(CCFGObject* object, CCFGData* data) {
    // Creates one level of children for a pair, with CARD_MIN children per child-node attribute.
    // The object may already have its children while the data node has none; then only the data
    // side is built. The result is the number of children called for, and 0 when there was nothing
    // to do.
    if (!object || !data)
        return 0;
    // Read once at the start, because ISINIT is set at the end and the whole loop must decide by
    // the state found on entry.
    const bool initialised = object->IsInitialised();
    if (initialised && (LongAt(data, "LSTATE") & InstantiatedBit))
        return 0;
    NotificationOff off;
    CDataServer* server = DataServer();
    long count = 0;
    for (const auto& [name, attribute] : ChildNodeAttributes(object)) {
        const long cardMin = LongAt(attribute, "CARD_MIN");
        const CVariant objType = attribute->GetValueVariant("OBJTYPE", nullptr);
        auto* objectRange = dynamic_cast<CQVRange*>(attribute->GetRange());
        // An optional attribute starts without children but still needs a range on both sides, so
        // that later code finds an empty list. A range already present on the object is kept; the
        // data node gets a new empty one in either case.
        if (cardMin < 1) {
            if (!objectRange)
                attribute->SetValue("RANGE", CVariant(static_cast<IQVObject*>(NewRange(0))),
                                    nullptr);
            data->SetValue((name + ".RANGE").c_str(),
                           CVariant(static_cast<IQVObject*>(NewRange(0))), nullptr);
            data->SetValue((name + ".OBJTYPE").c_str(), objType, nullptr);
            continue;
        }
        // The object definition is looked up only if object children have to be created. For an
        // initialised object it stays null, which is why the check for a missing one below also
        // tests the flag.
        const CNorqString prototype = TextOf(attribute, "PROTOTYPE");
        CCFGObject* objectDefinition =
            (!initialised && server) ? server->GetCfgObject(prototype) : nullptr;
        CCFGData* dataDefinition = server ? server->GetCfgData(prototype) : nullptr;
        // A missing definition skips the attribute before either range is touched, so the two
        // sides stay equal for it. The remaining attributes are still processed.
        if (!dataDefinition) {
            if (CfgDebug())
                DebugTrace(GetTraceChannels(), 1, "CFG",
                           "#Error - CFG | 'CQVConfiguration::InstChildNodes': Database Error: "
                           "CFG-Data for Childnode not found - %s, Prototype %s\n",
                           name.c_str(), prototype.c_str());
            continue;
        }
        if (!initialised && !objectDefinition) {
            if (CfgDebug())
                DebugTrace(GetTraceChannels(), 1, "CFG",
                           "#Error - CFG | 'CQVConfiguration::InstChildNodes': CFG-Object for "
                           "Childnode not found - %s, Prototype %s\n",
                           name.c_str(), prototype.c_str());
            continue;
        }
        // An initialised object keeps its range and the children in it. Otherwise a range with
        // CARD_MIN empty slots is set and fetched back from the attribute, so that the loop below
        // fills the range the attribute really holds.
        if (!initialised || !objectRange) {
            attribute->SetValue("RANGE",
                                CVariant(static_cast<IQVObject*>(NewRange(static_cast<int>(cardMin)))),
                                nullptr);
            objectRange = dynamic_cast<CQVRange*>(attribute->GetRange());
        }
        data->SetValue((name + ".RANGE").c_str(),
                       CVariant(static_cast<IQVObject*>(NewRange(static_cast<int>(cardMin)))),
                       nullptr);
        data->SetValue((name + ".OBJTYPE").c_str(), objType, nullptr);
        CQVRange* dataRange = data->GetAttributeRange(name.c_str());
        // Counted per attribute and not per copy: with CARD_MIN 3 the count rises by 3 even if a
        // slot stays empty because its copy failed.
        count += cardMin;
        for (int i = 0; i < cardMin; ++i) {
            // Object children are copied only on the first instantiation; copying again would
            // replace children that may already have been edited.
            if (!initialised && objectRange && i < objectRange->GetSize()) {
                if (auto* child = CopyOf<CCFGObject>(objectDefinition, object)) {
                    child->SetValue("OWNERATTR", CVariant(name), nullptr);
                    objectRange->At(i) = CVariant(static_cast<IQVObject*>(child));
                    SetProxy(child, "ROOT", m_rootObject);
                    object->AddChildNode(child);
                }
            }
            auto* child = CopyOf<CCFGData>(dataDefinition, data);
            // Without a slot to take it the copy would have no holder, so it is deleted here.
            // Deleting a null pointer does nothing, which lets one branch serve all three cases.
            if (!child || !dataRange || i >= dataRange->GetSize()) {
                delete child;
                continue;
            }
            child->SetValue("OWNERATTR", CVariant(name), nullptr);
            dataRange->At(i) = CVariant(static_cast<IQVObject*>(child));
            SetProxy(child, "ROOT", m_rootData);
            if (CfgDebug())
                DebugTrace(GetTraceChannels(), 1000000, "CFG1",
                           "#Info - CFG | 'CQVConfiguration::InstChildNodes': Parent = %s, "
                           "Child = %s, Index = %ld, Tree depth = %ld, Attr = %s\n",
                           data->GetID().c_str(), child->GetID().c_str(),
                           static_cast<long>(i), 1L, name.c_str());
            data->AddChildNode(child);
        }
    }
    // Both marks are set after the loop, also when attributes were skipped. Together they make the
    // next call for this pair return 0 at once.
    SetLState(data, true);
    object->SetValue("ISINIT", CVariant(true), nullptr);
    return count;
}

// Instantiates object nodes only, over several levels. The depth is the caller's own count and is
// compared with the maximum, while the recursion level for the general depth guard starts at 0
// whatever depth was passed.
long CQVConfiguration::InstChildNodes(CCFGObject* object, long depth, long maximum) {
    return InstObjectAt(object, depth, maximum, 0);
}

// Creates the children of an object and then, for each child, its own children. Returns the number
// of nodes below the object, 0 for a null or already initialised object, and -1 if a limit forbids
// this level.
long CQVConfiguration::InstObjectAt(CCFGObject* object, long depth, long maximum, int level) {
    if (!object || object->IsInitialised())
        return 0;
    if (maximum < depth)
        return -1;
    if (!CfgDepthAllowed(level, "the instantiation of child objects"))
        return -1;
    NotificationOff off;
    CDataServer* server = DataServer();
    long count = 0;
    for (const auto& [name, attribute] : ChildNodeAttributes(object)) {
        const long cardMin = LongAt(attribute, "CARD_MIN");
        // Optional attributes get no range here, and an attribute that already has one is left as
        // it is, so existing children are not replaced.
        if (cardMin < 1 || dynamic_cast<CQVRange*>(attribute->GetRange()))
            continue;
        const CNorqString prototype = TextOf(attribute, "PROTOTYPE");
        CCFGObject* definition = server ? server->GetCfgObject(prototype) : nullptr;
        if (!definition) {
            if (CfgDebug())
                DebugTrace(GetTraceChannels(), 1, "CFG",
                           "#Error - CFG | 'CQVConfiguration::InstChildNodes': CFG-Object for "
                           "Childnode not found - %s, Prototype %s\n",
                           name.c_str(), prototype.c_str());
            continue;
        }
        attribute->SetValue("RANGE",
                            CVariant(static_cast<IQVObject*>(NewRange(static_cast<int>(cardMin)))),
                            nullptr);
        auto* range = dynamic_cast<CQVRange*>(attribute->GetRange());
        for (int i = 0; range && i < range->GetSize(); ++i) {
            auto* child = CopyOf<CCFGObject>(definition, object);
            if (!child)
                continue;
            child->SetValue("OWNERATTR", CVariant(name), nullptr);
            range->At(i) = CVariant(static_cast<IQVObject*>(child));
            SetProxy(child, "ROOT", m_rootObject);
            if (CfgDebug())
                DebugTrace(GetTraceChannels(), 1000000, "CFG1",
                           "#Info - CFG | 'CQVConfiguration::InstChildNodes': Parent = %s, "
                           "Child = %s, Index = %ld, Tree depth = %ld, Attr = %s\n",
                           object->GetID().c_str(), child->GetID().c_str(),
                           static_cast<long>(i), depth + 1, name.c_str());
            object->AddChildNode(child);
            // The child is linked into range, root and child list before the descent, so its own
            // instantiation works on a node that is already part of the tree.
            const long below = InstObjectAt(child, depth + 1, maximum, level + 1);
            // A negative result means that a limit was reached one level down. The loop ends
            // there, and the object is not marked with ISINIT, since its children are not all
            // processed.
            if (below < 0)
                return count;
            // The child itself plus everything below it: two children with three nodes each give 2
            // * (3 + 1) = 8.
            count += below + 1;
        }
    }
    object->SetValue("ISINIT", CVariant(true), nullptr);
    return count;
}

// Takes the notification guard once for the whole walk; RelinkAt calls itself and does not take it
// again.
long CQVConfiguration::RelinkChildNodes(CCFGObject* object, CCFGData* data) {
    NotificationOff off;
    return RelinkAt(object, data, 0);
}

// Restores the links of children that already stand in the ranges: owner, ROOT and the parent's
// child list, on both sides and down the tree. It creates no nodes. The result is the number of
// pairs relinked.
long CQVConfiguration::RelinkAt(CCFGObject* object, CCFGData* data, int level) {
    if (!object || !data || !CfgDepthAllowed(level, "the relinking of child nodes"))
        return 0;
    long count = 0;
    for (const auto& [name, attribute] : ChildNodeAttributes(object)) {
        auto* objectRange = dynamic_cast<CQVRange*>(attribute->GetRange());
        CQVRange* dataRange = data->GetAttributeRange(name.c_str());
        if (!objectRange || !dataRange)
            continue;
        // A child exists as a pair at the same index, so only indices present on both sides are
        // linked. With 3 objects and 2 data nodes, the first 2 pairs are handled.
        const int n = std::min(objectRange->GetSize(), dataRange->GetSize());
        for (int i = 0; i < n; ++i) {
            auto* childObject = dynamic_cast<CCFGObject*>(objectRange->At(i).GetObject());
            auto* childData = dynamic_cast<CCFGData*>(dataRange->At(i).GetObject());
            if (!childObject || !childData)
                continue;
            childObject->SetOwner(object);
            childData->SetOwner(data);
            SetProxy(childObject, "ROOT", m_rootObject);
            SetProxy(childData, "ROOT", m_rootData);
            object->AddChildNode(childObject);
            data->AddChildNode(childData);
            count += 1 + RelinkAt(childObject, childData, level + 1);
        }
        SetLState(data, objectRange->GetSize() > 0);
    }
    return count;
}

// ---------------------------------------------------------------------------
// Moving the current pair

bool CQVConfiguration::SetActiveChild(const char* attribute, long index) {
    // Moves the current pair one step down without a backup, unlike EditChildNode, so nothing can
    // be cancelled afterwards. Both children must exist before either pointer moves.
    if (!m_currentData || !m_currentObject)
        return false;
    CCFGData* childData = m_currentData->GetChildDataAt(attribute, static_cast<int>(index));
    CCFGObject* childObject = m_currentObject->GetChildObjectAt(attribute, static_cast<int>(index));
    if (index < 0 || !childData || !childObject)
        return false;
    // The owner is what SetActiveParent and the cancel methods follow upwards, so it is set to the
    // node that is current now, before the pointer moves on.
    childData->SetOwner(m_currentData);
    m_currentData = childData;
    childObject->SetOwner(m_currentObject);
    m_currentObject = childObject;
    CNorqString dataTarget, objectTarget;
    ReadAliases(dataTarget, objectTarget);
    // Both aliases grow by the same step, so the stored paths keep naming the nodes that the two
    // pointers show.
    WriteAliases(dataTarget + Suffix(attribute, index), objectTarget + Suffix(attribute, index));
    return true;
}

// Climbs by the absolute number of levels, so 2 and -2 both go up two. If the tree ends earlier,
// the steps already taken stay in force and the result is false.
bool CQVConfiguration::SetActiveParent(long levels) {
    CNorqString dataTarget, objectTarget;
    ReadAliases(dataTarget, objectTarget);
    bool all = true;
    for (long i = 0; i < std::labs(levels); ++i) {
        auto* object = m_currentObject
                           ? dynamic_cast<CCFGObject*>(m_currentObject->GetOwner(-1))
                           : nullptr;
        auto* data = m_currentData ? dynamic_cast<CCFGData*>(m_currentData->GetOwner(-1))
                                   : nullptr;
        // Both owners are tested before either pointer is assigned; moving one side alone would
        // leave an object paired with the data of another level.
        if (!object || !data) {
            all = false;
            break;
        }
        m_currentObject = object;
        m_currentData = data;
        // One child step is cut from each path per level climbed, which keeps the aliases in line
        // with the pointers even when the loop stops early.
        dataTarget = ChildPathParent(dataTarget);
        objectTarget = ChildPathParent(objectTarget);
    }
    WriteAliases(dataTarget, objectTarget);
    return all;
}

// ---------------------------------------------------------------------------
// Creating, editing, completing and cancelling

long CQVConfiguration::NewChildNode(const char* attribute, long index) {
    // Inserts a new child after the given index and returns its position, or -1 on refusal. A
    // negative index appends. The current pair stays at the parent; EditChildNode can then be
    // called with the returned position.
    if (!m_currentObject || !m_currentData || !attribute)
        return -1;
    NotificationOff off;
    const CNorqString name(attribute);
    CQVRange* objectRange = m_currentObject->GetAttributeRange(attribute);
    const long count = objectRange ? objectRange->GetSize() : 0;
    long cardMax = 0;
    // The upper limit applies only once there is a child and CARD_MAX can be read as a number.
    // With CARD_MAX 3 and 2 children, index 1 passes, since 2 is not above 3; with 3 children
    // every index is refused.
    if (count >= 1 && NumberAt(m_currentObject, (name + ".CARD_MAX").c_str(), cardMax) &&
        (index + 1 > cardMax || count >= cardMax)) {
        LogPrintf(GetLogFile(),
                  "Error: NewChildNode() - cfg: %s, attr: %s, idx: %ld, childcount: %ld, card "
                  "max: %ld\n",
                  GetID().c_str(), attribute, index, count, cardMax);
        return -1;
    }
    // Both definitions before either side changes.
    CDataServer* server = DataServer();
    const CNorqString prototype = TextOf(m_currentObject, (name + ".PROTOTYPE").c_str());
    CCFGObject* objectDefinition = server ? server->GetCfgObject(prototype) : nullptr;
    CCFGData* dataDefinition = server ? server->GetCfgData(prototype) : nullptr;
    auto* child = CopyOf<CCFGObject>(objectDefinition, m_currentObject);
    if (!child) {
        if (CfgDebug())
            DebugTrace(GetTraceChannels(), 1, "CFG",
                       "#Error - CFG | 'CQVConfiguration::NewChildNode()': CFG object for Attr "
                       "(%s) not found\n",
                       attribute);
        return -1;
    }
    auto* childData = CopyOf<CCFGData>(dataDefinition, m_currentData);
    if (!childData) {
        // The object copy is not in any range yet, so it has to be deleted here. The same holds
        // for both copies if a range cannot be obtained further down.
        delete child;
        if (CfgDebug())
            DebugTrace(GetTraceChannels(), 1, "CFG",
                       "#Error - CFG | 'CQVConfiguration::NewChildNode()': CFG data for Attr "
                       "(%s) not found\n",
                       attribute);
        return -1;
    }
    // The ranges are created only after both copies exist, so a missing definition does not leave
    // an empty range behind.
    CQVRange* dataRange = m_currentData->GetOrCreateAttributeRange(attribute);
    objectRange = m_currentObject->GetOrCreateAttributeRange(attribute);
    if (!objectRange || !dataRange) {
        delete child;
        delete childData;
        return -1;
    }
    // With 3 children, index 0 inserts at position 1, while index 2 and index -1 both append at
    // position 3. The position is computed once and used for both sides, because the index is what
    // ties an object to its data node.
    const bool append = objectRange->GetSize() == 0 || index + 1 >= count || index < 0;
    const long position = append ? objectRange->GetSize() : index + 1;
    SetProxy(child, "ROOT", m_rootObject);
    child->SetValue("OWNERATTR", CVariant(name), nullptr);
    objectRange->InsertAt(static_cast<int>(position), CVariant(static_cast<IQVObject*>(child)));
    m_currentObject->AddChildNode(child);
    // Marks the attribute as a child-node attribute on the data side too; the data node may not
    // have held it before this first child.
    m_currentData->SetValue((name + ".OBJTYPE").c_str(), CVariant(1L), nullptr);
    SetProxy(childData, "ROOT", m_rootData);
    childData->SetValue("OWNERATTR", CVariant(name), nullptr);
    dataRange->InsertAt(static_cast<int>(position), CVariant(static_cast<IQVObject*>(childData)));
    m_currentData->AddChildNode(childData);
    return position;
}

// Opens a child for editing: keeps a backup on both sides, makes the child the current pair and
// extends the aliases. CompleteChildNode or CancelChildNode ends the edit and returns to the
// parent.
bool CQVConfiguration::EditChildNode(const char* attribute, long index) {
    if (index < 0)
        return false;
    NotificationOff off;
    LogPrintf(GetLogFile(), "\tCQVConfiguration::EditChildNode (%s,%s) ...\n", GetID().c_str(),
              attribute ? attribute : "");
    CCFGData* childData =
        m_currentData ? m_currentData->GetChildDataAt(attribute, static_cast<int>(index)) : nullptr;
    CCFGObject* childObject = m_currentObject ? m_currentObject->GetChildObjectAt(
                                                    attribute, static_cast<int>(index))
                                              : nullptr;
    // Checked before the aliases, the backups and the pointers, so a refusal leaves the parent as
    // the current pair.
    if (!childData || !childObject) {
        LogPrintf(GetLogFile(), "\tCQVConfiguration::EditChildNode done\n");
        return false;
    }
    CNorqString dataTarget, objectTarget;
    ReadAliases(dataTarget, objectTarget);
    WriteAliases(dataTarget + Suffix(attribute, index), objectTarget + Suffix(attribute, index));

    childData->SetOwner(m_currentData);
    // The clone is taken before LoadExtraInfo, so a cancel brings back the data as it was before
    // the edit began.
    childData->SetBackup(std::unique_ptr<CCFGData>(static_cast<CCFGData*>(childData->Clone())));
    childData->LoadExtraInfo();
    m_currentData = childData;

    // The backup comes before the instantiation and the new STATUS and VISITED values, so
    // cancelling the edit also undoes these.
    childObject->MakeBackup();
    childObject->SetOwner(m_currentObject);
    m_currentObject = childObject;
    // Runs only after both current pointers have moved to the child, and only if the child has no
    // instantiated children yet.
    if (!childObject->IsInitialised())
        InstantiateAll();
    childObject->SetValue("STATUS", CVariant("CFG-STATUS-PROCESS-INIT"), nullptr);
    childObject->SetValue("VISITED", CVariant(true), nullptr);
    LogPrintf(GetLogFile(), "\tCQVConfiguration::EditChildNode done\n");
    return true;
}

// Accepts the edit of the current pair and moves back to the parent. With the check switched on,
// an incomplete object ends the call before the status, the data backup, the pointers or the
// aliases change, so editing can go on.
bool CQVConfiguration::CompleteChildNode(bool check) {
    CNorqString dataTarget, objectTarget;
    ReadAliases(dataTarget, objectTarget);
    if (!m_currentObject || !m_currentData)
        return false;
    m_currentObject->SetValue("PROVISIONAL", CVariant(false), nullptr);
    if (check && !m_currentObject->IsComplete(m_currentData, true))
        return false;
    m_currentObject->Release();
    m_currentObject->SetValue("STATUS", CVariant("CFG-STATUS-PROCESS-COMPLETE"), nullptr);
    // Dropping the data backup makes the edit final: CancelChildData finds none afterwards and
    // restores nothing.
    m_currentData->SetBackup(nullptr);
    auto* parentObject = dynamic_cast<CCFGObject*>(m_currentObject->GetOwner(-1));
    auto* parentData = dynamic_cast<CCFGData*>(m_currentData->GetOwner(-1));
    // The root has no owner, so it stays the current pair with its aliases unchanged, and the call
    // still succeeds.
    if (parentObject && parentData) {
        m_currentObject = parentObject;
        m_currentData = parentData;
        WriteAliases(ChildPathParent(dataTarget), ChildPathParent(objectTarget));
    }
    return m_currentObject && m_currentData;
}

// Puts the backup of the current object back in its place and makes the parent current. Without a
// backup there is nothing to restore: the root is given up together with its alias and attributes,
// and another object stays as it is; both count as success.
bool CQVConfiguration::CancelChildObject() {
    CCFGObject* edited = m_currentObject;
    if (!edited)
        return false;
    if (!edited->GetBackup()) {
        if (edited == m_rootObject) {
            GetGlobalStore().Delete(JoinStoragePath(Session(), "CONFIGURATIONS_THIS"));
            m_rootObject = m_currentObject = nullptr;
            RemoveAttribute("ROOTOBJ");
            RemoveAttribute("CONFIG");
        }
        return true;
    }
    auto* parent = dynamic_cast<CCFGObject*>(edited->GetOwner(-1));
    const CNorqString attribute = TextOf(edited, "OWNERATTR");
    // The slot is found while the edited object is still in the range, and before the backup is
    // taken from it; a refusal at this point leaves the backup with its object.
    const long index = CCFGObject::GetChildIndex(edited, attribute.c_str(), parent);
    if (!parent || index < 0)
        return false;
    std::unique_ptr<CCFGObject> backup = edited->TakeBackup();
    // Ownership leaves the smart pointer here, because the restored object goes into the parent's
    // range and child list.
    CCFGObject* restored = backup.release();
    restored->SetOwner(parent);
    parent->ReplaceChildNode(edited, restored);
    CQVRange* range = parent->GetAttributeRange(attribute.c_str());
    range->At(static_cast<int>(index)) = CVariant(static_cast<IQVObject*>(restored));
    // The edited object is destroyed last, after the child list and the range refer to the
    // restored one; any earlier and the parent would hold a dangling pointer.
    GetObjectFactory().Destroy(edited);
    m_currentObject = parent;
    parent->RelinkBOM(false);
    return true;
}

// The data-side counterpart of CancelChildObject, with the same two cases for a node without a
// backup. The caller runs it only after the object side has succeeded.
bool CQVConfiguration::CancelChildData() {
    CCFGData* edited = m_currentData;
    if (!edited)
        return false;
    if (!edited->GetBackup()) {
        if (edited == m_rootData) {
            GetGlobalStore().Delete(JoinStoragePath(Session(), "CFGDATA_THIS"));
            m_rootData = m_currentData = nullptr;
            RemoveAttribute("ROOTDATA");
            RemoveAttribute("CFGDATA");
        }
        return true;
    }
    auto* parent = dynamic_cast<CCFGData*>(edited->GetOwner(-1));
    const CNorqString attribute = TextOf(edited, "OWNERATTR");
    CQVRange* range = parent ? parent->GetAttributeRange(attribute.c_str()) : nullptr;
    // The slot is found by comparing pointers, so equal contents in another slot do not matter. It
    // stays -1 without a parent or range, or if the node is not in it, and the call then refuses
    // before taking the backup.
    int index = -1;
    for (int i = 0; range && i < range->GetSize(); ++i)
        if (range->At(i).GetObject() == edited)
            index = i;
    if (index < 0)
        return false;
    CCFGData* restored = edited->TakeBackup().release();
    restored->SetOwner(parent);
    parent->ReplaceChildNode(edited, restored);
    range->At(index) = CVariant(static_cast<IQVObject*>(restored));
    GetObjectFactory().Destroy(edited);
    m_currentData = parent;
    return true;
}

// Cancels both sides of the current edit. A child still marked PROVISIONAL is also removed from
// its parent, since restoring its backup would keep a child that was never completed.
bool CQVConfiguration::CancelChildNode() {
    CNorqString dataTarget, objectTarget;
    ReadAliases(dataTarget, objectTarget);
    bool provisional = false;
    CNorqString attribute;
    long index = -1;
    if (m_currentObject) {
        // Flag, attribute and index are read first: CancelChildObject destroys the edited object,
        // and they could not be read from it afterwards.
        provisional = m_currentObject->GetValueVariant("PROVISIONAL", nullptr).ToBool();
        attribute = TextOf(m_currentObject, "OWNERATTR");
        auto* parent = dynamic_cast<CCFGObject*>(m_currentObject->GetOwner(-1));
        index = CCFGObject::GetChildIndex(m_currentObject, attribute.c_str(), parent);
    }
    bool ok = CancelChildObject();
    if (ok)
        ok = CancelChildData();
    // At this point a restored pair has made its parent current, so the saved attribute and index
    // name the child there. The last test guards the relinking against a current object that no
    // longer exists.
    if (ok && provisional && !attribute.empty() && index >= 0 &&
        DeleteChildNode(attribute.c_str(), index) && m_currentObject)
        m_currentObject->RelinkBOM(true);
    WriteAliases(ChildPathParent(dataTarget), ChildPathParent(objectTarget));
    return ok;
}

// ---------------------------------------------------------------------------
// Copying, moving and deleting

bool CQVConfiguration::CopyChildNode(const char* attribute, long index) {
    // Copies a child on both sides and places the copy directly behind it. The index must be valid
    // in both ranges before either changes. The current pair does not move.
    CQVRange* objectRange = m_currentObject ? m_currentObject->GetAttributeRange(attribute) : nullptr;
    CQVRange* dataRange = m_currentData ? m_currentData->GetAttributeRange(attribute) : nullptr;
    if (!objectRange || !dataRange || index < 0 || index >= objectRange->GetSize() ||
        index >= dataRange->GetSize())
        return false;
    const int i = static_cast<int>(index);
    // Returns the new element of one range. The last element is duplicated at the end, others get
    // the copy inserted behind them: in a range of 3, index 2 yields the new element 3 and index 0
    // yields element 1.
    auto copyIn = [i](CQVRange* range) {
        const bool last = i + 1 == range->GetSize();
        if (last)
            range->DuplicateElement(i);
        else
            range->InsertCopyAfter(i);
        return range->At(last ? range->GetSize() - 1 : i + 1).GetObject();
    };
    if (auto* child = dynamic_cast<CCFGObject*>(copyIn(objectRange))) {
        SetProxy(child, "ROOT", m_rootObject);
        m_currentObject->AddChildNode(child);
    }
    if (auto* child = dynamic_cast<CCFGData*>(copyIn(dataRange))) {
        SetProxy(child, "ROOT", m_rootData);
        m_currentData->AddChildNode(child);
    }
    return true;
}

// Moves a child to another index on both sides. The source index must exist, while the target is
// clamped: with 4 children, a target of 9 means 3 and a target of -1 means 0.
bool CQVConfiguration::MoveChildNode(const char* attribute, long from, long to) {
    CQVRange* objectRange = m_currentObject ? m_currentObject->GetAttributeRange(attribute) : nullptr;
    CQVRange* dataRange = m_currentData ? m_currentData->GetAttributeRange(attribute) : nullptr;
    if (!objectRange || !dataRange)
        return false;
    const long count = objectRange->GetSize();
    // Both ranges must have the same length, because the same move is applied to each and would
    // otherwise pair different children.
    if (count == 0 || from < 0 || from >= count || dataRange->GetSize() != count)
        return false;
    to = std::clamp(to, 0L, count - 1);
    if (from == to)
        return true;
    const int low = static_cast<int>(std::min(from, to));
    const int high = static_cast<int>(std::max(from, to));
    // The move shifts every child between source and target, not just the one moved. From 1 to 3,
    // the children 1 to 3 are taken out of the parents' child lists and added again from their new
    // slots; those outside keep their index and are left alone.
    for (int i = low; i <= high; ++i) {
        m_currentObject->RemoveChildNode(dynamic_cast<CCFGObject*>(objectRange->At(i).GetObject()));
        m_currentData->RemoveChildNode(dynamic_cast<CCFGData*>(dataRange->At(i).GetObject()));
    }
    objectRange->MoveElement(static_cast<int>(from), static_cast<int>(to));
    dataRange->MoveElement(static_cast<int>(from), static_cast<int>(to));
    for (int i = low; i <= high; ++i) {
        if (auto* child = dynamic_cast<CCFGObject*>(objectRange->At(i).GetObject()))
            m_currentObject->AddChildNode(child);
        if (auto* child = dynamic_cast<CCFGData*>(dataRange->At(i).GetObject()))
            m_currentData->AddChildNode(child);
    }
    return true;
}

// Removes the child at the index from both sides of the current pair. Both indices are checked
// first, and the result is that of the erase on the data side.
bool CQVConfiguration::DeleteChildNode(const char* attribute, long index) {
    CQVRange* objectRange = m_currentObject ? m_currentObject->GetAttributeRange(attribute) : nullptr;
    CQVRange* dataRange = m_currentData ? m_currentData->GetAttributeRange(attribute) : nullptr;
    if (!objectRange || !dataRange || index < 0 || index >= objectRange->GetSize() ||
        index >= dataRange->GetSize())
        return false;
    const int i = static_cast<int>(index);
    // The child list is updated first because the pointer is read from the slot that EraseAt then
    // removes.
    m_currentObject->RemoveChildNode(dynamic_cast<CCFGObject*>(objectRange->At(i).GetObject()));
    objectRange->EraseAt(i);
    m_currentData->RemoveChildNode(dynamic_cast<CCFGData*>(dataRange->At(i).GetObject()));
    return dataRange->EraseAt(i);
}

// With neither node given the search starts at the root pair. If just one is given, the search
// refuses, because a deletion needs both sides.
bool CQVConfiguration::DeleteChildNodeByGuid(const CNorqString& guid, CCFGObject* object,
                                             CCFGData* data) {
    if (!object && !data) {
        object = m_rootObject;
        data = m_rootData;
    }
    return DeleteByGuidAt(guid, object, data, 0);
}

// Searches depth first in the order of the sequence range and deletes the first pair whose object
// has the GUID. Children of attributes that are not in the sequence are not searched. False means
// not found, a missing side or too deep a tree.
bool CQVConfiguration::DeleteByGuidAt(const CNorqString& guid, CCFGObject* object,
                                      CCFGData* data, int level) {
    if (!object || !data || !CfgDepthAllowed(level, "the deletion of a child node by GUID"))
        return false;
    CQVRange* sequence = object->GetSequenceRange();
    for (int s = 0; sequence && s < sequence->GetSize(); ++s) {
        const CNorqString name = sequence->At(s).ToString();
        if (!object->FindChild(name) || object->GetObjType(name.c_str()) != 1)
            continue;
        CQVRange* objectRange = object->GetAttributeRange(name.c_str());
        CQVRange* dataRange = data->GetAttributeRange(name.c_str());
        if (!objectRange || !dataRange)
            continue;
        const int n = std::min(objectRange->GetSize(), dataRange->GetSize());
        for (int i = 0; i < n; ++i) {
            auto* childObject = dynamic_cast<CCFGObject*>(objectRange->At(i).GetObject());
            auto* childData = dynamic_cast<CCFGData*>(dataRange->At(i).GetObject());
            if (!childObject || !childData)
                continue;
            // Only the object's GUID is compared; the data node follows from the same index.
            if (TextOf(childObject, "GUID") == guid) {
                object->RemoveChildNode(childObject);
                data->RemoveChildNode(childData);
                objectRange->EraseAt(i);
                dataRange->EraseAt(i);
                // Returns at once, since the erase has shortened both ranges and the loop limit n
                // no longer fits them. The callers further up pass the result on and stop as well.
                return true;
            }
            if (DeleteByGuidAt(guid, childObject, childData, level + 1))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The tab sequence

bool CQVConfiguration::NextTabRow(CNorqString& attribute, long& index) {
    // Finds the entry that follows CFGTABROW in the tab sequence. False means no current pair, no
    // sequence or an unknown current entry. When nothing follows, the result is true with the
    // attribute untouched and the index at -1.
    index = -1;
    if (!m_currentObject || !m_currentData)
        return false;
    CQVRange* sequence = m_currentObject->GetSequenceRange();
    if (!sequence || sequence->GetSize() == 0)
        return false;
    const CNorqString current = TextOf(m_currentObject, "CFGTABROW");
    // An empty current entry gives position -1, so the search below starts with the first
    // attribute of the sequence.
    int position = current.empty() ? -1 : sequence->FindValue(current);
    // The whole name is looked up first, so an attribute whose own name contains an underscore is
    // not split. Only an unknown name is read as attribute and row: "PARTS_2" is row 2 of PARTS.
    if (!current.empty() && position < 0) {
        const size_t bar = current.rfind('_');
        if (bar == CNorqString::npos)
            return false;
        const CNorqString head = current.substr(0, bar);
        const std::string number(current.c_str() + bar + 1);
        if (number.empty() || !std::isdigit(static_cast<unsigned char>(number.front())))
            return false;
        position = sequence->FindValue(head);
        if (position < 0)
            return false;
        const long n = std::strtol(number.c_str(), nullptr, 10);
        long cardMax = 0;
        // The next row is offered while it stays below CARD_MAX, whatever the current number of
        // children. With CARD_MAX 4, row 1 leads to row 2, but row 3 would lead to 4 and the
        // search goes on with the next attribute.
        if (m_currentObject->GetObjType(head.c_str()) == 1 &&
            NumberAt(m_currentObject, (head + ".CARD_MAX").c_str(), cardMax) && cardMax >= 1 &&
            n + 1 < cardMax) {
            attribute = head;
            index = n + 1;
            return true;
        }
    }
    // Attributes that are out of view, disabled or for information only cannot be a stop and are
    // passed over.
    for (int i = position + 1; i < sequence->GetSize(); ++i) {
        const CNorqString name = sequence->At(i).ToString();
        if (m_currentObject->IsAttributeInView(name.c_str()) &&
            !m_currentObject->IsGuiDisabled(name.c_str()) &&
            !m_currentObject->IsInfoAttribute(name.c_str())) {
            attribute = name;
            // A child-node attribute is entered at its first row, 0; other attributes have no rows
            // and report -1.
            index = m_currentObject->GetObjType(name.c_str()) == 1 ? 0 : -1;
            return true;
        }
    }
    return true;
}
