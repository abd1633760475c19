# The focused layer's media into the next empty layer.
if mixer is not None:
    mixer.duplicateMedia()
