#mode(ecma)
// Whether this is the only running instance of the catalogue folder.
print("alone: " + singleinstance());
