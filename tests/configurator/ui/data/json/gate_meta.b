// The gate's meta script: runs once, when the configuration is made.
print('meta script of the gate');
