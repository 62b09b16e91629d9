// The door's meta script.
print('meta script of the door');
