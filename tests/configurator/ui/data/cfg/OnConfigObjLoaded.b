// Marks a loaded CFG object, so that the loading script sees the event ran on it.
print('object loaded: ' + CONFIGURATIONS_THIS.getID());
CONFIGURATIONS_THIS.setValueAsString('LOADED', 'object');
