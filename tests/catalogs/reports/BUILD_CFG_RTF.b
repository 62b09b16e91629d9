setstring('PROD_DESC', 'TEMP.RTF', '{\\pard Configured: ' + getstring('NAME', 'DLG_DATA.PRODUCT.POSDATA') + ' ratio ' + getstring('RATIO', 'DLG_DATA.PRODUCT.CONFIG') + '\\par}');
