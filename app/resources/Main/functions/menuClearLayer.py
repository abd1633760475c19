# The focused layer becomes an empty layer.
if mixer is not None:
    mixer.clearLayer()
