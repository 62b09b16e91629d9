// A position without a name gets no sheet.
var name = getstring('NAME', 'DLG_DATA.PRODUCT.POSDATA');
if (name != '')
    setstring('PROD_DESC', 'TEMP.RTF', '{\\pard Sheet: ' + name + '\\par}');
