// The cells that the catalogue draws itself (the keyword and the row arrive as this.Ctrl and
// this.Attribute): a WIDGET cell naming its row; nothing for other keywords.
if (this.Ctrl == 'WIDGET')
    return '{"id":"W_' + this.Attribute + '","style":"CFG_WIDGET"}';
return '';
