setstring('PROD_DESC', 'TEMP.RTF', '{\\pard Sheet: ' + getstring('NAME', 'DLG_DATA.PRODUCT.POSDATA') + '\\par}');
