// Marks a loaded data node.
print('data loaded: ' + CFGDATA_THIS.getID());
CFGDATA_THIS.setValueAsString('LOADED', 'data');
