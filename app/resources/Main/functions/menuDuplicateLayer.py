# A copy of the focused layer above it.
if mixer is not None:
    mixer.duplicateLayer()
