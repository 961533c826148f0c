# Sources of the preserveConfig and network units, added to talvik.
