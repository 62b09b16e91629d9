/*
 * Adapts a record set to the object model's iterator by passing moves on to it and answering
 * whether a row was reached. The iterator keeps no position of its own, so iterators over the same
 * record set move each other. Field access goes by column name to the current row.
 */
#include "database/row_iterator.h"

#include "database/db_result.h"
#include "database/record_set.h"

IIterator* CDBRecSet::CreateIterator() {
    // The iterator borrows this record set, which must outlive it.
    return new CQVTRowIterator(this);
}

bool CQVTRowIterator::First() {
    if (!m_records)
        return false;
    m_records->MoveFirst();
    return !m_records->IsEOF();
}

bool CQVTRowIterator::Next() {
    if (!m_records)
        return false;
    m_records->MoveNext();
    return !m_records->IsEOF();
}

bool CQVTRowIterator::Skip(int n) {
    if (!m_records)
        return false;
    m_records->Skip(n);
    return !m_records->IsEOF();
}

bool CQVTRowIterator::Prev() {
    // From the first row the position wraps past the end, so the answer is false.
    return Skip(-1);
}

bool CQVTRowIterator::Last() {
    if (!m_records || m_records->GetRecordCount() <= 0)
        return false;
    // Positions count from 0: with 5 rows this moves to 4.
    m_records->Move(m_records->GetRecordCount() - 1, DBMOVE_ABSOLUTE);
    return !m_records->IsEOF();
}

bool CQVTRowIterator::IsEnd() {
    return !m_records || m_records->IsEOF();
}

bool CQVTRowIterator::SetValue(const char* field, const CVariant& value) {
    return m_records && field && m_records->SetValue(field, value.ToString());
}

bool CQVTRowIterator::SetValueAsString(const char* field, const char* text) {
    return m_records && field && m_records->SetValue(field, text ? text : "");
}

CNorqString CQVTRowIterator::GetValueAsString(const char* field, IFormat*) {
    std::string text;
    if (m_records && field && !m_records->IsEOF())
        m_records->GetValue(field, text);
    return CNorqString(text);
}

bool CQVTRowIterator::GetValue(const char* field, CVariant& out) {
    // On failure out keeps its old value.
    if (!m_records || !field || m_records->IsEOF() || m_records->GetFieldIndex(field) < 0)
        return false;
    // The type that out has on entry chooses the conversion.
    switch (out.GetType()) {
    case CVariant::TYPE_BOOL:
        out = CVariant(m_records->GetBool(field));
        break;
    case CVariant::TYPE_INT:
        out = CVariant(static_cast<int>(m_records->GetInt(field)));
        break;
    case CVariant::TYPE_SHORT:
        // Built as an int and then relabelled as a short.
        out = CVariant(static_cast<int>(m_records->GetShort(field)));
        out.SetType(CVariant::TYPE_SHORT);
        out.SetFlags(CVariant::FLAG_HAS_VALUE, true);
        break;
    case CVariant::TYPE_LONG:
        out = CVariant(static_cast<long>(m_records->GetLong(field)));
        break;
    case CVariant::TYPE_FLOAT:
        // Passes through text with six decimals, so 0.1234567 arrives as 0.123457.
        out.ParseText(CNorqString(std::to_string(m_records->GetFloat(field))),
                      CVariant::TYPE_FLOAT, false);
        break;
    case CVariant::TYPE_DOUBLE:
        out = CVariant(m_records->GetDouble(field));
        break;
    default:
        out = CVariant(m_records->GetString(field));
        break;
    }
    return true;
}
