# The set shown holds one empty layer.
if mixer is not None:
    mixer.clearLayerSet()
