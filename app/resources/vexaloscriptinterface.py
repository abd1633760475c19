"""The mixer's interface as the program reaches it: the main document binds
this module in its global scene's namespace, and the program calls its
functions there."""
