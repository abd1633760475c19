# The set shown is copied over the other one.
if mixer is not None:
    mixer.copyLayerSet()
