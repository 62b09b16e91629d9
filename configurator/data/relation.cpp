// The relation table and the relation statements.

#include "configurator/data/relation.h"

#include <climits>
#include <cstdlib>
#include <map>

// Characters other than the single quote pass through unchanged, so O'B becomes O''B. The reserve
// covers the text without the added quotes, so a text with quotes may still make the string grow.
CNorqString SqlEscapeQuotes(const CNorqString& text) {
    CNorqString out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

CNorqString SqlQuoted(const CNorqString& text) {
    return "'" + SqlEscapeQuotes(text) + "'";
}

CNorqString SqlQuotedList(const std::vector<CNorqString>& idents) {
    CNorqString list;
    for (const CNorqString& ident : idents) {
        // A literal has at least its own two quotes, so the list is empty only before the first
        // ident. Even an empty ident gives '' and keeps its comma.
        if (!list.empty())
            list += ',';
        list += SqlQuoted(ident);
    }
    return list;
}

namespace {

// Built on the first call and shared afterwards. TR_CHILDNONLEAVES has no entry, so asking for it
// by name ends at TR_CHILD.
const std::map<CNorqString, int>& RelationNames() {
    static const std::map<CNorqString, int> names = {
        {"TR_CHILD", CRelation::TR_CHILD},
        {"TR_LEAVES", CRelation::TR_LEAVES},
        {"TR_PARENT", CRelation::TR_PARENT},
        {"TR_ANCESTORS", CRelation::TR_ANCESTORS},
        {"TR_DESCENDANTS", CRelation::TR_DESCENDANTS},
        {"TR_DESCENDANTSNONLEAVES", CRelation::TR_DESCENDANTSNONLEAVES},
        {"TR_SIBLINGS", CRelation::TR_SIBLINGS},
        {"TR_DESCENDANTSNONMATS", CRelation::TR_DESCENDANTSNONMATS},
        {"TR_CHILDNONMATS", CRelation::TR_CHILDNONMATS},
    };
    return names;
}

// The statements by kind. "%s" takes the ident and the clause, kind 4 also the distances.
const char* const kStatements[] = {
    "SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_PARENT='%s' %s ORDER BY QVCR_SORT",
    "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='%s' AND QVCR_ISLEAVE=1 %s "
    "ORDER BY QVCR_INDEX",
    "SELECT QVCR_PARENT FROM QVTR_HIERARCHY WHERE QVCR_CHILD='%s'",
    "%s",
    "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='%s' AND QVCR_DISTANCE >= %ld "
    "AND QVCR_DISTANCE <= %ld %s ORDER BY QVCR_INDEX",
    "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='%s' AND QVCR_ISLEAVE=0 %s "
    "ORDER BY QVCR_INDEX",
    "SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_PARENT in (SELECT QVCR_PARENT FROM "
    "QVTR_HIERARCHY WHERE QVCR_CHILD='%s') AND QVCR_CHILD != '%s' %s ORDER BY QVCR_SORT",
    "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='%s' AND QVCR_DISTANCE = 1 "
    "AND QVCR_ISLEAVE = 0 %s ORDER BY QVCR_INDEX",
    "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='%s' AND QVCR_DESCENDANT IN "
    "(SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_TYPE='CLASS') %s ORDER BY QVCR_INDEX",
    "SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_PARENT='%s' AND QVCR_TYPE='CLASS' %s "
    "ORDER BY QVCR_INDEX",
};

} // namespace

CRelation::CRelation(int kind) : m_kind(kind), m_minDistance(0), m_maxDistance(LONG_MAX) {
}

// atol gives 0 for a text that does not start with a number, so an empty maximum means distance 0
// and not an open range. A caller that wants every depth has to pass a large number.
CRelation::CRelation(const CNorqString& name, const CNorqString& minimum,
                     const CNorqString& maximum)
    : m_kind(KindFromName(name)), m_minDistance(std::atol(minimum.c_str())),
      m_maxDistance(std::atol(maximum.c_str())) {
}

int CRelation::KindFromName(const CNorqString& name) {
    const auto& names = RelationNames();
    auto it = names.find(name);
    return it == names.end() ? TR_CHILD : it->second;
}

CNorqString CRelation::BuildSQL(const CNorqString& ident) const {
    CNorqString sql;
    // The kind is a public int and indexes kStatements below, so this check keeps it inside the
    // array. The statements stand in the order of the enum values; a new kind needs its statement
    // at the matching position.
    if (m_kind < TR_CHILD || m_kind > TR_CHILDNONMATS)
        return sql;
    CNorqString clause;
    if (!m_excluded.empty()) {
        // The clause has to filter the column that the statement selects, which depends on the
        // table it reads. For TR_CHILD and 'a','b' it becomes AND QVCR_CHILD NOT IN ('a','b'). The
        // list goes in as it is, so it must be quoted already.
        const bool descendants = m_kind == TR_LEAVES || m_kind == TR_DESCENDANTS ||
                                 m_kind == TR_DESCENDANTSNONLEAVES ||
                                 m_kind == TR_CHILDNONLEAVES || m_kind == TR_DESCENDANTSNONMATS;
        clause.Format(descendants ? "AND QVCR_DESCENDANT NOT IN (%s)" : "AND QVCR_CHILD NOT IN (%s)",
                      m_excluded.c_str());
    }
    const CNorqString quoted = SqlEscapeQuotes(ident);
    const char* statement = kStatements[m_kind];
    switch (m_kind) {
    case TR_PARENT:
        // The parent statement has a single place, so excluded idents have no effect here.
        sql.Format(statement, quoted.c_str());
        break;
    case TR_ANCESTORS:
        // Its callers put it into IN (...): the ident as a literal.
        sql = SqlQuoted(ident);
        break;
    case TR_DESCENDANTS:
        // The arguments must follow the places: ident, smallest distance, largest distance,
        // clause. The distances are long to match %ld.
        sql.Format(statement, quoted.c_str(), m_minDistance, m_maxDistance, clause.c_str());
        break;
    case TR_SIBLINGS:
        // The ident goes in twice: first to find the parents, then to keep the node out of its own
        // siblings.
        sql.Format(statement, quoted.c_str(), quoted.c_str(), clause.c_str());
        break;
    default:
        // The remaining kinds have two places, ident and clause; an empty clause leaves just a
        // blank.
        sql.Format(statement, quoted.c_str(), clause.c_str());
        break;
    }
    return sql;
}
